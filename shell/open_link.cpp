#include "shell/open_link.h"

#include <algorithm>
#include <utility>

#include "backend/utf8.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/loc/localization.h"
#include "engine/ui/text.h"
#include "level/io_helper.h"
#include "online/cds_auth.h"
#include "online/cds_content_database.h"
#include "online/cds_events.h"
#include "online/cds_initialization.h"
#include "online/cds_main.h"
#include "online/cds_records.h"
#include "shell/main_menu.h"
#include "ui/cds_ui_menu_manager.h"
#include "ui/downloaded_levels.h"
#include "ui/own_levels_menu.h"
#include "ui/ui_notification.h"

namespace vh::OpenLink {
namespace {

std::optional<std::string>& Pending() {
    static std::optional<std::string> link;
    return link;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
    if (text.size() < start.size())
        return false;
    for (size_t i = 0; i < start.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != start[i])
            return false;
    }
    return true;
}

}  // namespace

bool IsContentId(std::string_view id) {
    size_t cut = id.find('_');
    if (cut == std::string_view::npos || cut == 0 || cut > kMaxCreatorIdBytes)
        return false;
    std::string_view creator = id.substr(0, cut), name = id.substr(cut + 1);
    for (char c : creator)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    // Any character an uploaded name may hold (a gallery links every shared level), in valid
    // UTF-8: no control characters and none that a database key refuses.
    if (!backend::IsValidUtf8(name) || !online::CDSMain::HoldsOnlyNameCharacters(name))
        return false;
    return name.find_first_not_of(' ') != std::string_view::npos;
}

std::optional<std::string> ParseLevelLink(std::string_view link) {
    if (link.size() > kMaxLinkBytes)
        return std::nullopt;
    // The scheme in any case, as a URI's scheme is; the rest exactly.
    const std::string_view scheme = kPrefix.substr(0, kPrefix.find(':') + 1);
    if (!StartsWithNoCase(link, scheme) ||
        link.substr(scheme.size(), kPrefix.size() - scheme.size()) !=
            kPrefix.substr(scheme.size()))
        return std::nullopt;
    std::string_view segment = link.substr(kPrefix.size());
    std::string id;
    for (size_t i = 0; i < segment.size(); ++i) {
        char c = segment[i];
        if (c == '%') {
            int hi = i + 1 < segment.size() ? HexValue(segment[i + 1]) : -1;
            int lo = i + 2 < segment.size() ? HexValue(segment[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return std::nullopt;
            id.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (Unreserved(c)) {
            id.push_back(c);
        } else {
            // "/", "?", "#", white space, raw non-ASCII and everything else a link would escape.
            return std::nullopt;
        }
    }
    if (!IsContentId(id))
        return std::nullopt;
    return id;
}

bool LooksLikeLink(std::string_view arg) { return StartsWithNoCase(arg, "varnhold:"); }

void SetPending(std::string link) { Pending() = std::move(link); }

std::optional<std::string> TakePending() { return std::exchange(Pending(), std::nullopt); }

void OpenLinkFlow::Start() { StartRoutine(Run()); }

void OpenLinkFlow::Notice(const char* term) {
    UINotification* notice = UINotification::Instance;
    if (!notice)
        return;
    if (notice->notificationText)
        notice->notificationText->SetText(Localization::Get(term));
    notice->Show();
}

Routine OpenLinkFlow::Run() {
    // The menu's screens are built and shown before anything is told.
    co_await NextFrame{};
    std::optional<std::string> id = ParseLevelLink(link);
    if (!id) {
        Log::Warning("Not a level link, nothing opened: ", link.substr(0, 200));
        state = State::BadLink;
        Notice(kBadLinkTerm);
        co_return;
    }
    contentID = *id;
    Log::Info("Opening the shared level ", contentID);

    // The usual start: a kept sign-in holds at once; once the start-up check has answered, a
    // player who is still not signed in is shown the sign-in screens and the link waits.
    for (;;) {
        online::CDSMain* main = online::CDSMain::Instance;
        online::CDSAuth* auth = online::CDSAuth::Instance;
        if (main && main->isLoggedIn())
            break;
        if (checked_ && state == State::Waiting && auth) {
            state = State::SigningIn;
            Notice(kSignInTerm);
            if (CDSUIMenuManager::Instance && CDSUIMenuManager::Instance->authMethodSelectionMenu) {
                auth->SetRedirectMenu(MainMenu::Instance);
                if (MainMenu::Instance)
                    MainMenu::Instance->Hide();
                CDSUIMenuManager::Instance->authMethodSelectionMenu->Show();
            }
        }
        co_await NextFrame{};
    }
    checkListener_.reset();
    state = State::Downloading;

    online::CDSMain* main = online::CDSMain::Instance;
    online::CDSContentDatabase* database = main->modules.contentDatabase;
    std::optional<online::CDSContent> record;
    bool read = false;
    if (database) {
        co_await database->getDataSnapshotValueTask(
            database->Ref(std::string(online::CDSContentDatabase::CONTENT_LIST_KEY) + "/" +
                          contentID),
            [&](const online::DataSnapshot& s) {
                if (!s.exists())
                    return;
                std::string why;
                record = online::CDSContent::FromJson(s.value(), &why);
                if (!record)
                    Log::Warning("The record of ", contentID, " does not read: ", why);
            },
            &read);
    }
    if (!read) {
        state = State::Failed;
        Notice(kFailedTerm);
        co_return;
    }
    // A level reported by enough players is out of the lists, and out of reach of a link too.
    std::vector<std::string> hidden;
    co_await main->GetHiddenContentFlow([&](std::vector<std::string> ids) { hidden = std::move(ids); });
    if (!record || record->contentID != contentID ||
        std::find(hidden.begin(), hidden.end(), contentID) != hidden.end()) {
        Log::Info("The shared level ", contentID, " is not there to open");
        state = State::NotShared;
        Notice(kNotSharedTerm);
        co_return;
    }

    // As the browser's Play: into the temporary folder, then kept among the downloaded levels.
    IOHelper::RemoveTempData();
    std::string folder = IOHelper::tempDirectory() + IOHelper::tempLevelName;
    bool downloaded = false;
    co_await main->DownloadContentFlow(*record, folder, [&downloaded] { downloaded = true; });
    // The list shows the preview the browser would have cached on the way.
    if (downloaded && !IOHelper::isPreviewCached(contentID) && !record->previewPath.empty())
        co_await main->LoadPreviewFlow(record->previewPath, [this](std::vector<uint8_t> bytes) {
            if (!bytes.empty())
                IOHelper::TryCachePreview(contentID, bytes);
        });
    if (!downloaded || !DownloadedLevels::Keep(*record, folder)) {
        // The download's failure has told the player already; a copy that could not be kept
        // has not.
        state = State::Failed;
        if (downloaded)
            Notice(kFailedTerm);
        co_return;
    }
    state = State::Opened;
    if (CDSUIMenuManager::Instance && CDSUIMenuManager::Instance->authMethodSelectionMenu)
        CDSUIMenuManager::Instance->authMethodSelectionMenu->HideImmediate();
    if (MainMenu::Instance)
        MainMenu::Instance->HideImmediate();
    if (DownloadedLevelsMenu::Instance)
        DownloadedLevelsMenu::Instance->Show();
}

void AddToMenu(Scene& scene) {
    std::optional<std::string> link = TakePending();
    if (!link)
        return;
    auto* flow = scene.CreateGameObject("Open Link")->AddComponent<OpenLinkFlow>();
    flow->link = std::move(*link);
    // Listening from now on: the start-up check began with the online service.
    if (GameObject* host = scene.Find("Online Service"))
        if (auto* init = host->GetComponent<online::CDSInitialization>())
            flow->checkListener_ = std::make_unique<online::CDSCallbackListener<>>(
                init->onInitializationCompleted.get(), [flow] { flow->checked_ = true; });
}

}  // namespace vh::OpenLink
