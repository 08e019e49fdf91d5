#include "online/cds_messages.h"

#include "engine/core/log.h"
#include "engine/loc/localization.h"

namespace vh {

const CDSMessages& CDSMessages::Default() {
    static const CDSMessages table = [] {
        CDSMessages m;
        using E = EventType;
        m.messages = {
            {"MissingEmail", E::MissingEmail, "Enter your e-mail"},
            {"MissingPassword", E::MissingPassword, "Enter your password"},
            {"InvalidEmail", E::InvalidEmail, "Invalid e-mail"},
            {"PasswordMismatch", E::PasswordMismatch, "Passwords do not match"},
            {"WeakPassword", E::WeakPassword, "Weak password"},
            {"UserNotFound", E::UserNotFound, "User not found"},
            {"DefaultAuthError", E::DefaultAuthError, "Something went wrong"},
            {"EmailVerificationRequired", E::EmailVerificationRequired, "Verify your e-mail"},
            {"WrongPassword", E::WrongPassword, "Wrong password"},
            {"TooManyRequests", E::TooManyRequests, "Too many requests"},
            {"ResetPassword", E::ResetPassword, "Password reset mail sent"},
            {"UploadLimitExceeded", E::UploadLimitExceeded, "Upload limit reached"},
            {"FirstEnemySpawn", E::FirstEnemySpawn, "Enemy spawn point placed"},
        };
        return m;
    }();
    return table;
}

std::string CDSMessages::Get(EventType type) const {
    for (const Message& m : messages)
        if (m.eventType == type) {
            Log::Info("mes: ", m.name);
            return Localization::Get("CDS/" + m.name);
        }
    return "";
}

std::string CDSMessages::Get(int type) const {
    for (const Message& m : messages)
        if (static_cast<int>(m.eventType) == type)
            return Localization::Get("CDS/" + m.name);
    return "";
}

std::string CDSMessages::GetAuthError(int errorCode) const {
    EventType type = EventType::DefaultAuthError;
    switch (errorCode) {
        case 11:
            type = EventType::InvalidEmail;
            break;
        case 12:
            type = EventType::WrongPassword;
            break;
        case 13:
            type = EventType::TooManyRequests;
            break;
        case 14:
            type = EventType::UserNotFound;
            break;
        case 23:
            type = EventType::WeakPassword;
            break;
        case 37:
            type = EventType::MissingEmail;
            break;
        case 38:
            type = EventType::MissingPassword;
            break;
        case 74:
            type = EventType::EmailVerificationRequired;
            break;
        default:
            break;
    }
    return Get(type);
}

}  // namespace vh
