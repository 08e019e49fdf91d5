#include "ui/event_wiring.h"

#include "engine/core/game_object.h"
#include "online/cds_helper.h"
#include "online/cds_main.h"
#include "online/cds_messages.h"
#include "online/cds_service.h"
#include "ui/account_menus.h"
#include "ui/cds_ui_menu_manager.h"
#include "ui/ui_editor_notification.h"
#include "ui/ui_loading_screen.h"
#include "ui/ui_notification.h"

namespace vh {
namespace {

// The listener component of each channel type.
template <class... A>
struct ListenerOf;
template <>
struct ListenerOf<> {
    using type = online::CDSEventListener;
};
template <>
struct ListenerOf<int> {
    using type = online::CDSIntEventListener;
};
template <>
struct ListenerOf<float> {
    using type = online::CDSFloatEventListener;
};
template <>
struct ListenerOf<const std::string&> {
    using type = online::CDSStringEventListener;
};

template <class... A, class F>
int Bind(GameObject& host, const std::shared_ptr<online::CDSChannel<A...>>& channel, F response) {
    if (!channel)
        return 0;
    auto* listener = host.AddComponent<typename ListenerOf<A...>::type>();
    listener->SetChannel(channel);
    listener->Response.AddListener(response);
    return 1;
}

using Kind = online::CDSMessages::EventType;

// The notice of a failed request: that the service cannot be reached when no answer came
// (`unreachable`, or a network error number), else the service's error notice.
void ShowFailure(UINotification* notice, int code, bool unreachable) {
    if (unreachable || online::CDSHelper::isNetworkFailure(code))
        notice->Show(Kind::ServiceUnreachable);
    else
        notice->ShowDatabaseError(code);
}

// Whether the flow of CDSMain that just failed had no answer behind it.
bool FlowUnreachable() {
    online::CDSMain* main = online::CDSMain::Instance;
    return main && main->lastFailureUnreachable;
}

}  // namespace

int WireServiceEvents(GameObject& host, const ServiceChannels& c, const ServiceScreens& s) {
    int rows = 0;
    if (UILoadingScreen* loading = s.loading) {
        auto show = [loading] { loading->Show(); };
        auto hide = [loading] { loading->Hide(); };
        auto hideS = [loading](const std::string&) { loading->Hide(); };
        auto hideI = [loading](int) { loading->Hide(); };
        for (const auto& ch : {c.onGetContentInfoStarted, c.onRateContentStarted, c.onLoginStarted,
                               c.onRegistrationStarted, c.onUpdateProfileStarted})
            rows += Bind(host, ch, show);
        for (const auto& ch :
             {c.onGetContentInfoFinished, c.onRateContentFinished, c.onRateContentFailed,
              c.onInitializationFailed, c.onLoginCompleted, c.onRegistrationCompleted,
              c.onUpdateProfileCompleted, c.onResetPasswordCompleted, c.onEmailVerificationSent})
            rows += Bind(host, ch, hide);
        for (const auto& ch : {c.onLoginFailed, c.onRegistrationFailed, c.onResetPasswordFailed,
                               c.onEmailVerificationSendFailed})
            rows += Bind(host, ch, hideI);
        for (const auto& ch : c.onDatabaseRequestFailed)
            rows += Bind(host, ch, hideI);
        for (const auto& ch : {c.onContentUploadFinished, c.onContentUploadFailed,
                               c.onContentDownloadFinished, c.onContentDownloadFailed})
            rows += Bind(host, ch, hideS);
        rows += Bind(host, c.onContentUploadStarted,
                     [loading](const std::string& name) { loading->ShowUploadScreen(name); });
        rows += Bind(host, c.onContentDownloadStarted,
                     [loading](const std::string& name) { loading->ShowDownloadScreen(name); });
        for (const auto& ch :
             {c.onContentUploadProgressChanged, c.onContentDownloadProgressChanged})
            rows += Bind(host, ch, [loading](float p) { loading->SetProgressUI(p); });
    }
    if (UINotification* notice = s.notice) {
        for (const auto& ch : {c.onLoginFailed, c.onRegistrationFailed, c.onResetPasswordFailed,
                               c.onEmailVerificationSendFailed})
            rows += Bind(host, ch, [notice](int code) { notice->ShowAuthError(code); });
        for (const auto& ch : c.onDatabaseRequestFailed)
            rows += Bind(host, ch, [notice](int code) { ShowFailure(notice, code, false); });
        rows += Bind(host, c.onResetPasswordCompleted,
                     [notice] { notice->ShowResetPasswordWarning(); });
        // A transfer, a rating or the start-up check that failed: the service's error notice,
        // or that it cannot be reached, so a backend that is down is told, not waited on.
        for (const auto& ch : {c.onContentDownloadFailed, c.onContentUploadFailed})
            rows += Bind(host, ch, [notice](const std::string&) {
                ShowFailure(notice, -1, FlowUnreachable());
            });
        rows += Bind(host, c.onRateContentFailed,
                     [notice] { ShowFailure(notice, -1, FlowUnreachable()); });
        // The check goes on asking: the notice says so.
        rows += Bind(host, c.onInitializationFailed, [notice] {
            online::CDSService* s = online::CDSService::Instance;
            ShowFailure(notice, -1, s && s->unreachable());
        });
        rows += Bind(host, c.onUploadLimitReached,
                     [notice](int seconds) { notice->ShowLimitExceededWarning(seconds); });
        rows += Bind(host, c.onUploadNoRoom, [notice](int ownTotal) {
            notice->Show(ownTotal ? online::CDSMessages::EventType::OwnStorageFull
                                  : online::CDSMessages::EventType::ServerStorageFull);
        });
    }
    if (EmailVerificationMenu* verification = s.verification) {
        rows += Bind(host, c.onEmailVerificationSent, [verification] {
            if (!verification->isActive())
                verification->Show();
        });
        // A completed registration closes the registration and verification screens.
        CDSUIMenuManager* menus = s.menus;
        rows += Bind(host, c.onRegistrationCompleted, [verification, menus] {
            if (verification->isActive())
                verification->Hide();
            if (menus && menus->registrationMenu && menus->registrationMenu->isActive())
                menus->registrationMenu->Hide();
        });
    }
    if (CDSUIMenuManager* menus = s.menus)
        rows += Bind(host, c.onLoginCompleted, [menus] {
            menus->HideLoginMenu();
            ShowRedirectMenu();
        });
    if (UIAccountWindow* window = s.accountWindow) {
        rows += Bind(host, c.onLoginCompleted, [window] { window->OnLoggedIn(); });
        // A new account is being made: the corner names nobody until it is signed in; a
        // registration that failed leaves the account before it, shown again.
        rows += Bind(host, c.onRegistrationStarted, [window] { window->HideImmediate(); });
        rows += Bind(host, c.onRegistrationFailed, [window](int) { window->ShowIfSignedIn(); });
        for (const auto& ch : {c.userStatsUpdated, c.onUpdateProfileCompleted})
            rows += Bind(host, ch, [window] { window->UpdateInfo(); });
    }
    if (UIEditorNotification* toast = s.toast)
        rows += Bind(host, c.onContentUploadFinished, [toast](const std::string& name) {
            toast->ShowLevelUploadedNotification(name);
        });
    return rows;
}

}  // namespace vh
