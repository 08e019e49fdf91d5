// varnhold-server as its users run it: every option is checked before anything starts, with a
// message that says what is wrong; --help and --version; a port in use leaves no data directory
// behind; server.log gets start and stop lines, in UTF-8 whatever the bytes logged.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "backend/backend_test_support.h"
#include "varnhold_version.h"

extern char** environ;

namespace vh::backend::testing {
namespace {

namespace fs = std::filesystem;
using vh::test::ReadAll;

const char* kServer = VARNHOLD_BINARY_DIR "/app/varnhold-server";

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ServerProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = MakeTempDir("vh-server-"); }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    // Starts the server with `args`; its output goes to files in the test's folder.
    void Spawn(std::vector<std::string> args) {
        args.insert(args.begin(), kServer);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, (dir_ / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (dir_ / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(posix_spawn(&pid_, kServer, &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
    }
    Outcome Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                ReadAll(dir_ / "out"), ReadAll(dir_ / "err")};
    }
    // Runs the server with `args` to its end (it must stop on its own).
    Outcome Run(std::vector<std::string> args) {
        Spawn(std::move(args));
        return Wait();
    }
    // Starts the server and waits until it listens; its base URL, or "" when it stopped.
    std::string StartServing(std::vector<std::string> args) {
        Spawn(std::move(args));
        for (int i = 0; i < 500; ++i) {
            std::string out = ReadAll(dir_ / "out");
            size_t at = out.find("listening on ");
            if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
                return out.substr(at + 13, out.find(' ', at + 13) - at - 13);
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return "";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }
    Outcome Terminate() {
        kill(pid_, SIGTERM);
        return Wait();
    }
    std::vector<std::string> Data(const std::string& name = "data") {
        // No free-disk floor: a test machine's disk may have less free than a server keeps.
        return {"--data-dir", (dir_ / name).string(), "--port", "0", "--no-samples", "--min-free-disk", "0"};
    }

    fs::path dir_;
    pid_t pid_ = -1;
};

TEST_F(ServerProgramTest, RefusesBadOptionsBeforeStarting) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--threads", "100000"}, "--threads needs a number from 1 to 1024"},
        {{"--threads", "0"}, "--threads needs a number from 1 to 1024"},
        {{"--threads", "8x"}, "--threads needs a number from 1 to 1024"},
        {{"--threads", "-3"}, "--threads needs a number from 1 to 1024"},
        {{"--snapshot-every", "0"}, "--snapshot-every needs a whole number of at least 1"},
        {{"--snapshot-every", "many"}, "--snapshot-every needs a whole number of at least 1"},
        {{"--body-memory", "4"}, "--body-memory needs a number of MiB from 12"},
        {{"--sign-ups-per-minute", "0"}, "--sign-ups-per-minute needs a number from 1 to 100000"},
        {{"--storage-per-player", "0"}, "--storage-per-player needs"},
        {{"--max-connections", "0"}, "--max-connections needs a number from 1 to 1000000"},
        {{"--max-connections-per-address", "-1"}, "--max-connections-per-address needs a number from 0"},
        {{"--header-timeout", "121"}, "--header-timeout needs a number of seconds from 1 to 120"},
        {{"--body-memory-per-address", "11"}, "--body-memory-per-address needs a number of MiB from 12"},
        {{"--body-memory-per-address", "65"}, "--body-memory-per-address needs at most --body-memory (64 MiB)"},
        {{"--port", "65536"}, "--port needs a number from 0 to 65535"},
        {{"--port", ""}, "--port needs a number from 0 to 65535"},
        {{"--smtp", "http://mail.example.org"},
         "--smtp needs smtp://HOST[:PORT] or smtps://HOST[:PORT]"},
        {{"--smtp", "smtp://"}, "--smtp needs smtp://HOST[:PORT] or smtps://HOST[:PORT]"},
        {{"--smtp", "smtps://mail.example.org:99999"}, "--smtp needs smtp://"},
        {{"--smtp", "mail.example.org"}, "--smtp needs smtp://"},
        {{"--public-url", "ftp://example.org"},
         "--public-url ftp://example.org: needs an http:// or https://"},
        {{"--public-url", "example.org:9000"}, "needs an http:// or https:// address"},
        {{"--public-url", "http://"}, "needs an http:// or https:// address"},
        {{"--public-url", "http://exa mple.org"}, "needs an http:// or https:// address"},
        {{"--public-url", "http://example.org/?x=1"}, "needs an http:// or https:// address"},
        {{"--project", "Varnhold"}, "a project id has 6 to 30 lower-case letters"},
        {{"--project", "short"}, "a project id has 6 to 30"},
        {{"--project", std::string(31, 'a')}, "a project id has 6 to 30"},
        {{"--project", "1varnhold"}, "starts with a letter"},
        {{"--project", "varnhold-"}, "does not end with a hyphen"},
        {{"--project", "varn_hold"}, "a project id has"},
        {{"--project", "../../etc"}, "a project id has"},
        {{"--mail-from", "nobody"}, "--mail-from needs an address"},
        {{"--mail-from", "Varnhold <nobody>"}, "--mail-from needs an address"},
        {{"--mail-from", "a@example.org\r\nBcc: x@example.org"}, "--mail-from needs an address"},
        {{"--mail-from", "@example.org"}, "--mail-from needs an address"},
        {{"--host", ""}, "--host needs an address or a host name"},
        {{"--trust-idp", "google.com,https://accounts.google.com,client"}, "--trust-idp needs"},
        {{"--trust-idp", "facebook.com,https://f.example,c,https://f.example/k"}, "--trust-idp needs"},
        {{"--trust-idp", "google.com,https://g.example,c,file:///etc/keys"}, "--trust-idp needs"},
        {{"--dev-idp", "yes"}, "--dev-idp needs on or off"},
        {{"--gallery", "no"}, "--gallery needs on or off"},
        {{"--threads"}, "--threads needs a value"},
        {{"--bogus"}, "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--data-dir", (dir_ / "data").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = Run(args);
        std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(o.exitCode, 2) << shown;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << shown << ": " << o.err;
        EXPECT_FALSE(fs::exists(dir_ / "data")) << shown;
    }
}

TEST_F(ServerProgramTest, AcceptsWhatItShould) {
    // Good values of the checked options, and a host given by name.
    std::vector<std::string> args = Data();
    for (std::string a :
         {"--host", "localhost", "--threads", "3", "--snapshot-every", "500", "--project",
          "my-game-2024", "--public-url", "https://levels.example.org:8443/", "--mail-from",
          "Varnhold Levels <levels@example.org>", "--body-memory", "16", "--body-memory-per-address", "12",
          "--max-connections", "100", "--max-connections-per-address", "0", "--header-timeout", "5"}) {
        args.push_back(a);
    }
    std::string base = StartServing(args);
    ASSERT_NE(base, "") << ReadAll(dir_ / "err");
    EXPECT_EQ(base.rfind("http://localhost:", 0), 0u) << base;
    EXPECT_EQ(Client(base).Get("/.json").status, 401);
    EXPECT_EQ(Terminate().exitCode, 0);
}

TEST_F(ServerProgramTest, HelpListsEveryOptionAndVersionIsShown) {
    Outcome version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("varnhold-server ") + VARNHOLD_VERSION + "\n");

    Outcome help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    std::string synopsis = help.out.substr(0, help.out.find("\n\n"));
    std::string list = help.out.substr(help.out.find("\n\n"));
    for (const char* option :
         {"--data-dir", "--host", "--port", "--project", "--api-key", "--public-url", "--rules",
          "--threads", "--snapshot-every", "--body-memory", "--smtp", "--smtp-user",
          "--smtp-password-file", "--smtp-plain", "--mail-from", "--trust-idp", "--dev-idp",
          "--sign-ups-per-minute", "--storage-per-player", "--body-memory-per-address",
          "--max-connections", "--max-connections-per-address", "--header-timeout", "--gallery", "--help",
          "--version"}) {
        std::string word = std::string(option) + " ";
        EXPECT_NE(synopsis.find(option), std::string::npos)
            << option << " missing from the synopsis";
        EXPECT_NE(list.find("  " + word), std::string::npos) << option << " not described";
    }
}

TEST_F(ServerProgramTest, PortInUseLeavesNoDataDirectory) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(fd, 1);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    std::string port = std::to_string(ntohs(a.sin_port));
    Outcome o = Run({"--data-dir", (dir_ / "new" / "data").string(), "--port", port});
    close(fd);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("cannot listen on 127.0.0.1:" + port), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir_ / "new"));
}

TEST_F(ServerProgramTest, LogsStartAndStopInUtf8) {
    // A data directory whose name is not UTF-8: the log names it with the bad byte escaped.
    std::string name = "data-\xFF";
    std::string base = StartServing(Data(name));
    ASSERT_NE(base, "") << ReadAll(dir_ / "err");
    EXPECT_EQ(Terminate().exitCode, 0);
    std::string log = ReadAll(dir_ / name / "server.log");
    EXPECT_NE(log.find("varnhold-server " VARNHOLD_VERSION " started"), std::string::npos) << log;
    EXPECT_NE(log.find("varnhold-server stopping (SIGTERM)"), std::string::npos) << log;
    EXPECT_NE(log.rfind("varnhold-server stopped\n"), std::string::npos) << log;
    EXPECT_NE(log.find("data-\\xFF"), std::string::npos) << log;
    EXPECT_EQ(log.find('\xFF'), std::string::npos) << log;
    // The lines of the start itself reach the file too, each with its time.
    EXPECT_NE(log.find("auth: mails go to"), std::string::npos) << log;
    std::istringstream in(log);
    size_t lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        EXPECT_TRUE(line.size() > 24 && line[4] == '-' && line[10] == 'T' && line[23] == 'Z')
            << line;
    }
    EXPECT_GE(lines, 4u);

    // Started again, it appends.
    ASSERT_NE(StartServing(Data(name)), "");
    EXPECT_EQ(Terminate().exitCode, 0);
    std::string twice = ReadAll(dir_ / name / "server.log");
    EXPECT_EQ(twice.compare(0, log.size(), log), 0);
    EXPECT_GT(twice.size(), log.size());
    struct stat info {};
    ASSERT_EQ(stat((dir_ / name / "server.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

}  // namespace
TEST_F(ServerProgramTest, TakesTheOperatorsTokenOnlyFromAPrivateFileAndNeverLogsIt) {
    const std::string token = "operator-token-of-the-program-test";
    fs::path file = dir_ / "operator.token";
    vh::test::WriteAll(file, token + "\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::vector<std::string> args = Data();
    args.push_back("--admin-token-file");
    args.push_back(file.string());
    Outcome open = Run(args);
    EXPECT_EQ(open.exitCode, 2);
    EXPECT_NE(open.err.find("may be read or changed by other users (mode 0640)"), std::string::npos) << open.err;
    EXPECT_NE(open.err.find("chmod 600"), std::string::npos) << open.err;
    EXPECT_FALSE(fs::exists(dir_ / "data"));

    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_NE(StartServing(args), "") << ReadAll(dir_ / "err");
    EXPECT_EQ(Terminate().exitCode, 0);
    std::string log = ReadAll(dir_ / "data" / "server.log");
    EXPECT_NE(log.find("operator's token set"), std::string::npos) << log;
    for (const std::string& text : {log, ReadAll(dir_ / "out"), ReadAll(dir_ / "err")})
        EXPECT_EQ(text.find(token), std::string::npos) << text;
}

TEST_F(ServerProgramTest, ANewDataDirectoryGetsTheSampleLevelsOnceUnlessToldNot) {
    std::vector<std::string> samples = {"--data-dir", (dir_ / "data").string(), "--port", "0",
                                        "--min-free-disk", "0"};
    ASSERT_NE(StartServing(samples), "") << ReadAll(dir_ / "err");
    EXPECT_EQ(Terminate().exitCode, 0);
    std::string first = ReadAll(dir_ / "data" / "server.log");
    EXPECT_NE(first.find(" published by Varnhold ("), std::string::npos) << first;
    // Started again over the same directory: nothing more is published.
    ASSERT_NE(StartServing(samples), "");
    EXPECT_EQ(Terminate().exitCode, 0);
    std::string again = ReadAll(dir_ / "data" / "server.log").substr(first.size());
    EXPECT_EQ(again.find("Sample levels"), std::string::npos) << again;

    ASSERT_NE(StartServing(Data("empty")), "");
    EXPECT_EQ(Terminate().exitCode, 0);
    std::string none = ReadAll(dir_ / "empty" / "server.log");
    EXPECT_EQ(none.find("Sample levels"), std::string::npos) << none;
}

TEST_F(ServerProgramTest, ServesTheWebGalleryUnlessTurnedOff) {
    std::vector<std::string> args = {"--data-dir", (dir_ / "data").string(), "--port", "0", "--min-free-disk", "0"};
    std::string base = StartServing(args);
    ASSERT_NE(base, "") << ReadAll(dir_ / "err");
    Reply on = Client(base).Get("/gallery/");
    EXPECT_EQ(on.status, 200);
    EXPECT_NE(on.body.find("River Crossing"), std::string::npos);  // a sample level
    EXPECT_EQ(Terminate().exitCode, 0);

    args.insert(args.end(), {"--gallery", "off"});
    base = StartServing(args);
    ASSERT_NE(base, "") << ReadAll(dir_ / "err");
    for (const char* path : {"/gallery/", "/gallery/new", "/gallery/style.css"}) {
        EXPECT_EQ(Client(base).Get(path).status, 404) << path;
    }
    EXPECT_EQ(Terminate().exitCode, 0);
}

}  // namespace vh::backend::testing
