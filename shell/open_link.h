#pragma once
// OpenLink: a shared level opened from a web link, "varnhold://level/" and the level's content
// id (the gallery's "Open in Varnhold"). The command line hands the link over before any scene;
// the first menu scene then waits for the usual start-up and sign-in, downloads the level as the
// browser's Play does, keeps it among the downloaded levels and shows that list. A link that is
// not one of ours, or a level that is not shared (any more), gives a notice and the menu stays.
//
// A second game started with a link is a game of its own: there is no hand-over to a game that
// is already running.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "online/cds_events.h"

namespace vh {

class Scene;

namespace OpenLink {

inline constexpr std::string_view kPrefix = "varnhold://level/";
// The longest link looked at, and the parts of a content id: a creator's account id, "_",
// a level name as the editor makes them.
inline constexpr size_t kMaxLinkBytes = 2048;
inline constexpr size_t kMaxCreatorIdBytes = 128;
inline constexpr size_t kMaxNameBytes = 200;

// The content id a link names, or nothing when the link is not exactly "varnhold://level/" and
// one id: the scheme in any case, then "level/" and one path segment of unreserved characters
// and %XX escapes, no further path, query or fragment, decoded into a content id (IsContentId).
std::optional<std::string> ParseLevelLink(std::string_view link);
// Whether `id` is a content id the game could have published: 1 to kMaxCreatorIdBytes ASCII
// letters and digits, "_", then a name of valid UTF-8 of at most kMaxNameBytes that is not all
// white space and holds only what the editor's name filter keeps (letters, digits, white space
// other than tabs and line breaks, "_" and "-").
bool IsContentId(std::string_view id);
// Whether a command-line argument is meant as a link of ours ("varnhold:" in any case), so a
// desktop that passes the link alone is understood.
bool LooksLikeLink(std::string_view arg);

// The link of this run, taken by the first menu scene.
void SetPending(std::string link);
std::optional<std::string> TakePending();

// The notices' terms (assets/loc/online.tsv).
inline constexpr const char* kBadLinkTerm = "OPEN_LINK/BadLink";
inline constexpr const char* kNotSharedTerm = "OPEN_LINK/NotShared";
inline constexpr const char* kFailedTerm = "OPEN_LINK/Failed";
inline constexpr const char* kSignInTerm = "OPEN_LINK/SignIn";

// Runs the link in `link` on the menu scene it is added to (after its online service).
class OpenLinkFlow : public Component {
  public:
    std::string link;
    enum class State { Waiting, SigningIn, Downloading, Opened, BadLink, NotShared, Failed };
    State state = State::Waiting;
    // The content id being opened, once the link was read.
    std::string contentID;

  protected:
    void Start() override;

  private:
    friend void AddToMenu(Scene& scene);
    Routine Run();
    void Notice(const char* term);
    // Set once the menu's start-up check has answered.
    bool checked_ = false;
    std::unique_ptr<online::CDSCallbackListener<>> checkListener_;
};

// The menu scene's hook: adds the flow when this run has a link waiting.
void AddToMenu(Scene& scene);

}  // namespace OpenLink
}  // namespace vh
