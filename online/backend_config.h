#pragma once
// BackendConfig: where the online service's four endpoints are. By default the game starts its
// embedded backend on loopback and points every endpoint at it; a JSON file names a Firebase
// project or one address per service instead:
//
//   {"apiKey": "...", "databaseURL": "https://P-default-rtdb.firebaseio.com",
//    "storageBucket": "P.appspot.com"}                       a Firebase project
//   {"server": "http://host:9000", "projectId": "varnhold-local"}   a separately run
//   varnhold-server
//   {"apiKey": "...", "accounts": URL, "token": URL, "database": URL, "files": URL,
//    "databaseNamespace": "..."}                              one address each (local emulators)
//
// Each shape may add "google": {"issuer": URL, "clientId": ID[, "clientSecret": S]
// [, "browser": "PROGRAM ARGS"]} for the Google sign-in.
//
// Addresses are http or https; certificates of https addresses are always verified. The API key
// is no secret (every client of a project carries it) but is still never logged.

#include <filesystem>
#include <optional>
#include <string>

namespace vh::online {

// Where the Google sign-in of the desktop goes: an OpenID Connect provider found by discovery
// (ISSUER/.well-known/openid-configuration), the OAuth client id of the game, and the program
// that opens the system browser. Real Google: issuer "https://accounts.google.com" and the
// project's desktop client id (and its client secret, which Google requires of desktop clients
// although it is not a secret there). By default the embedded backend's development provider.
struct GoogleSignInSettings {
    std::string issuer;
    std::string clientId;
    std::string clientSecret;
    std::string browser = "xdg-open";
    bool configured() const { return !issuer.empty() && !clientId.empty(); }
    // The development identity provider of a varnhold-server (or the embedded backend).
    static GoogleSignInSettings DevProviderOf(const std::string& serverBaseUrl);
};

struct BackendConfig {
    // True: start the embedded backend in the data dir and fill the addresses from it.
    bool embedded = true;
    std::string apiKey = "varnhold-local";
    // Identity Toolkit v1 root: accounts + "/accounts:signUp?key=".
    std::string accountsUrl;
    // Secure token root: token + "/token?key=".
    std::string tokenUrl;
    // Realtime Database root: database + "/PATH.json".
    std::string databaseUrl;
    // Passed as ?ns= when not empty (emulators and varnhold-server serve several).
    std::string databaseNamespace;
    // Storage v0 bucket root: files + "/o".
    std::string filesUrl;
    // The Google sign-in (member "google" of the file); not configured: no Google button.
    GoogleSignInSettings google;

    // Every endpoint on one varnhold-server (or the embedded backend) at `baseUrl`.
    static BackendConfig ForServer(const std::string& baseUrl,
                                   const std::string& projectId = "varnhold-local");
    // A Firebase project in the cloud.
    static BackendConfig ForFirebase(const std::string& apiKey, const std::string& databaseUrl,
                                     const std::string& storageBucket);

    // Reads a config file of one of the shapes above; nullopt with a reason a player can act on.
    static std::optional<BackendConfig> Load(const std::filesystem::path& file, std::string* error);
    static std::optional<BackendConfig> Parse(const std::string& json, std::string* error);
};

// The file in the data dir that, when present, replaces the embedded backend.
inline constexpr const char* kOnlineConfigFileName = "online.json";

// Whether `url` is an http or https address with a host, without query or fragment.
bool IsServiceAddress(const std::string& url);

}  // namespace vh::online
