#include "online/cds_messages.h"

#include "engine/core/log.h"
#include "engine/loc/localization.h"
#include "online/cds_helper.h"

namespace vh::online {

const CDSMessages& CDSMessages::Default() {
    static const CDSMessages table = [] {
        CDSMessages m;
        m.messages = {
            {"MissingEmail", EventType::MissingEmail, "Enter your e-mail."},
            {"MissingPassword", EventType::MissingPassword, "Enter your password."},
            {"InvalidEmail", EventType::InvalidEmail, "That e-mail address is not valid."},
            {"PasswordMismatch", EventType::PasswordMismatch, "The passwords differ."},
            {"WeakPassword", EventType::WeakPassword, "The password is too weak."},
            {"UserNotFound", EventType::UserNotFound, "No account has that e-mail."},
            {"DefaultAuthError", EventType::DefaultAuthError,
             "Something went wrong. Try again later."},
            {"EmailVerificationRequired", EventType::EmailVerificationRequired,
             "Confirm your e-mail first."},
            {"WrongPassword", EventType::WrongPassword, "Wrong password."},
            {"TooManyRequests", EventType::TooManyRequests, "Too many tries. Wait a little."},
            {"ResetPassword", EventType::ResetPassword, "A password reset link is on its way."},
            {"UploadLimitExceeded", EventType::UploadLimitExceeded,
             "Daily upload limit reached. Next upload in"},
            {"FirstEnemySpawn", EventType::FirstEnemySpawn,
             "You placed the first enemy spawn point."},
            {"ServerStorageFull", EventType::ServerStorageFull,
             "The server has no room for more levels now."},
            {"OwnStorageFull", EventType::OwnStorageFull,
             "Your online levels take all the room the server keeps for one player."},
            {"ServiceUnreachable", EventType::ServiceUnreachable,
             "The online service cannot be reached. Check your connection; we will try again."},
        };
        return m;
    }();
    return table;
}

std::string CDSMessages::Get(EventType type) const {
    for (const auto& m : messages) {
        if (m.eventType == type) {
            Log::Info("mes: ", m.name);
            return Localization::Get("CDS/" + m.name);
        }
    }
    return "";
}

std::string CDSMessages::Get(int type) const {
    for (const auto& m : messages)
        if (static_cast<int>(m.eventType) == type)
            return Localization::Get("CDS/" + m.name);
    return "";
}

CDSMessages::EventType CDSMessages::AuthErrorKind(int errorCode) {
    switch (errorCode) {
        case 11:
            return EventType::InvalidEmail;
        case 12:
            return EventType::WrongPassword;
        case 13:
            return EventType::TooManyRequests;
        case 14:
            return EventType::UserNotFound;
        case 23:
            return EventType::WeakPassword;
        case 37:
            return EventType::MissingEmail;
        case 38:
            return EventType::MissingPassword;
        case 74:
            return EventType::EmailVerificationRequired;
        case CDSHelper::kAuthNetworkError:
            return EventType::ServiceUnreachable;
        default:
            return EventType::DefaultAuthError;
    }
}

std::string CDSMessages::GetAuthError(int errorCode) const {
    return Get(AuthErrorKind(errorCode));
}

std::string CDSMessages::GetRequestError(int errorCode) const {
    return Get(CDSHelper::isNetworkFailure(errorCode) ? EventType::ServiceUnreachable
                                                      : EventType::DefaultAuthError);
}

}  // namespace vh::online
