#pragma once
// CDSMessages: the table of the online service's texts for the player. Each entry's name forms
// the localisation term "CDS/" + name; an authentication error number maps to one entry.

#include <string>
#include <vector>

namespace vh::online {

class CDSMessages {
  public:
    enum class EventType : int32_t {
        MissingEmail = 0,
        MissingPassword = 1,
        InvalidEmail = 2,
        PasswordMismatch = 3,
        WeakPassword = 4,
        UserNotFound = 5,
        DefaultAuthError = 6,
        EmailVerificationRequired = 7,
        WrongPassword = 8,
        TooManyRequests = 9,
        ResetPassword = 10,
        UploadLimitExceeded = 11,
        FirstEnemySpawn = 12,
        ServerStorageFull = 13,
        OwnStorageFull = 14,
        // No answer from the online service: the network or the server is down.
        ServiceUnreachable = 15,
    };
    struct Message {
        std::string name;
        EventType eventType;
        std::string text;  // kept with the entry, not shown: the translation is data
    };

    // The entries the game ships, one per kind.
    static const CDSMessages& Default();

    // The localised "CDS/" + name of the first entry of that kind (logged as "mes: " + name);
    // "" when there is none.
    std::string Get(EventType type) const;
    // The same without the log, by number.
    std::string Get(int type) const;
    // The text for an authentication error number; unknown numbers give DefaultAuthError's,
    // the network error (19) ServiceUnreachable's.
    std::string GetAuthError(int errorCode) const;
    // The text for a failed request of any module: ServiceUnreachable's for a network error
    // number (CDSHelper::isNetworkFailure), else DefaultAuthError's.
    std::string GetRequestError(int errorCode) const;
    static EventType AuthErrorKind(int errorCode);

    std::vector<Message> messages;
};

}  // namespace vh::online
