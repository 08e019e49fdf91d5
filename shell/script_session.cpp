#include "shell/script_session.h"

#include "engine/core/log.h"
#include "engine/io/png.h"
#include "engine/render/graphics.h"

namespace vh {

ScriptSession::ScriptSession() = default;
ScriptSession::~ScriptSession() = default;

bool ScriptSession::Load(const std::filesystem::path& file, std::string* error) {
    ScriptParseResult parsed = Script::Load(file.string());
    if (!parsed.ok()) {
        std::string where = file.string();
        if (parsed.errorLine > 0)
            where += ":" + std::to_string(parsed.errorLine);
        *error = where + ": " + parsed.error;
        return false;
    }
    file_ = file;
    steps_ = std::move(parsed.steps);
    return true;
}

void ScriptSession::Start(Application& app) {
    runner_ = std::make_unique<ScriptRunner>(app, steps_, file_.string());
    runner_->SetScreenshotSaver([](const std::string& file) -> std::string {
        Picture shot = Screen::Capture({0, 0, float(Screen::width()), float(Screen::height())});
        if (shot.width() == 0)
            return "nothing to save: the window has no picture";
        std::string why;
        if (!WritePng(file, shot, &why))
            return "cannot save the screenshot '" + file + "': " + why;
        return "";
    });
    runner_->Install();
    Log::Info("Script ", file_.string(), ": ", steps_.size(), " steps");
}

void ScriptSession::AfterFrame() {
    if (runner_)
        runner_->AfterFrame();
}

int ScriptSession::Finish() {
    if (!runner_)
        return ScriptRunner::kExitStepFailed;
    int status = runner_->exitCode();
    if (!runner_->finished()) {
        Log::Error(
            "Script failed: ", file_.string(), ":", runner_->currentLine(),
            ": the game stopped before the script ended (window closed or --frames reached)");
        status = ScriptRunner::kExitStepFailed;
    }
    // The runner's hook goes with it, while the application is still there.
    runner_.reset();
    return status;
}

}  // namespace vh
