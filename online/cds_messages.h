#pragma once
// CDSMessages: the online service's texts for the player. Each entry names a message kind and
// the localisation term "CDS/" + name that holds its text; authentication error numbers map onto
// the kinds. The notice box (UINotification) shows what it returns.

#include <string>
#include <vector>

namespace vh {

class CDSMessages {
  public:
    enum class EventType : int {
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
    };
    struct Message {
        std::string name;
        EventType eventType;
        std::string text;  // kept with the entry, not shown: the table's text is
    };

    // The game's table: one entry per kind, named after it.
    static const CDSMessages& Default();

    // The localised text of the first entry of `type` (logging "mes: " and its name), or "".
    std::string Get(EventType type) const;
    // The same for a kind given by number, without the log line; "" for a kind not in the table.
    std::string Get(int type) const;
    // The text for a Firebase Authentication error number; unknown numbers (and -1) give the
    // DefaultAuthError text.
    std::string GetAuthError(int errorCode) const;

    std::vector<Message> messages;
};

}  // namespace vh
