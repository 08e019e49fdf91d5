#pragma once
// The one place where the online service's event channels meet the screens of a scene. The
// service's modules hand their channels over in ServiceChannels; WireServiceEvents puts a
// listener for each row of the table in event_wiring.cpp on the host object, bound to the scene's
// loading screen, notice box and toast. A channel left empty (a module the scene does not have)
// gets no listener.
//

#include <memory>
#include <vector>

#include "online/cds_events.h"

namespace vh {

class GameObject;
class AccountSettingsMenu;
class CDSUIMenuManager;
class EmailVerificationMenu;
class UIAccountWindow;
class UIEditorNotification;
class UIMenu;
class UILoadingScreen;
class UINotification;

struct ServiceChannels {
    // CDSMain
    std::shared_ptr<online::CDSStringEvent> onContentUploadStarted, onContentUploadFinished,
        onContentUploadFailed, onContentDownloadStarted, onContentDownloadFinished,
        onContentRemoveStarted, onContentRemoveFinished, onContentDownloadFailed;
    std::shared_ptr<online::CDSFloatEvent> onContentUploadProgressChanged,
        onContentDownloadProgressChanged;
    std::shared_ptr<online::CDSEvent> onGetContentInfoStarted, onGetContentInfoFinished,
        onRateContentStarted, onRateContentFinished, onRateContentFailed, userStatsUpdated;
    // The daily limit refused an upload: the seconds to wait.
    std::shared_ptr<online::CDSIntEvent> onUploadLimitReached;
    // The file store had no room for an upload: 0 the server's disk, 1 the player's own total.
    std::shared_ptr<online::CDSIntEvent> onUploadNoRoom;
    // CDSInitialization: the start-up check of the backend failed.
    std::shared_ptr<online::CDSEvent> onInitializationFailed;
    // CDSAuth
    std::shared_ptr<online::CDSEvent> onLoginStarted, onLoginCompleted, onRegistrationStarted,
        onRegistrationCompleted, onEmailVerificationSent, onResetPasswordCompleted,
        onUpdateProfileStarted, onUpdateProfileCompleted;
    std::shared_ptr<online::CDSIntEvent> onLoginFailed, onRegistrationFailed, onResetPasswordFailed,
        onEmailVerificationSendFailed;
    // Each database module's failure channel (error number, -1 when there is none).
    std::vector<std::shared_ptr<online::CDSIntEvent>> onDatabaseRequestFailed;
};

struct ServiceScreens {
    UILoadingScreen* loading = nullptr;
    UINotification* notice = nullptr;
    UIEditorNotification* toast = nullptr;
    // The account screens of the scene, when it has them.
    CDSUIMenuManager* menus = nullptr;
    UIAccountWindow* accountWindow = nullptr;
    EmailVerificationMenu* verification = nullptr;
};

// Adds the listeners to `host`; returns how many rows were bound.
int WireServiceEvents(GameObject& host, const ServiceChannels& channels,
                      const ServiceScreens& screens);

}  // namespace vh
