#include "backend/storage/storage_service.h"

#include <charconv>
#include <ctime>

#include "backend/admin_token.h"
#include "backend/auth/form_body.h"
#include "backend/storage/storage_policy.h"
#include "backend/utf8.h"

namespace vh::backend {

using nlohmann::json;

namespace {

bool ValidBucket(const std::string& b) {
    if (b.empty() || b.size() > 222) return false;
    for (char c : b) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    }
    return true;
}

std::string Rfc3339(int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

std::string EncodeComponent(const std::string& s) {
    return auth::PercentEncode(s);
}

json MetadataJson(const StoredObject& o) {
    std::string base = o.name.substr(o.name.rfind('/') + 1);
    json j{{"name", o.name},
           {"bucket", o.bucket},
           {"generation", std::to_string(o.generation)},
           {"metageneration", "1"},
           {"contentType", o.contentType},
           {"timeCreated", Rfc3339(o.created)},
           {"updated", Rfc3339(o.updated)},
           {"storageClass", "STANDARD"},
           {"size", std::to_string(o.size)},
           {"md5Hash", o.md5},
           {"contentEncoding", "identity"},
           {"contentDisposition", "inline; filename*=utf-8''" + EncodeComponent(base)},
           {"etag", o.md5},
           {"downloadTokens", o.token}};
    if (!o.metadata.empty()) j["metadata"] = o.metadata;
    return j;
}

// The parameter `name` of a header value such as `multipart/related; boundary=xyz`.
std::string HeaderParam(const std::string& value, const std::string& name) {
    size_t pos = 0;
    while ((pos = value.find(name + "=", pos)) != std::string::npos) {
        if (pos == 0 || value[pos - 1] == ';' || value[pos - 1] == ' ') {
            std::string v = value.substr(pos + name.size() + 1);
            size_t end = v.find(';');
            if (end != std::string::npos) v = v.substr(0, end);
            while (!v.empty() && v.back() == ' ') v.pop_back();
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return v;
        }
        pos += name.size();
    }
    return "";
}

struct Part {
    std::string contentType;
    std::string body;
};

// Splits a multipart/related body; false when it is malformed.
bool SplitMultipart(const std::string& body, const std::string& boundary, std::vector<Part>* parts) {
    if (boundary.empty() || boundary.size() > 200) return false;
    std::string delimiter = "--" + boundary;
    size_t pos = body.find(delimiter);
    if (pos == std::string::npos) return false;
    for (;;) {
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0) return !parts->empty();
        if (body.compare(pos, 2, "\r\n") != 0) return false;
        pos += 2;
        size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos) return false;
        Part part;
        std::string headers = body.substr(pos, headersEnd - pos);
        size_t line = 0;
        while (line < headers.size()) {
            size_t eol = headers.find("\r\n", line);
            if (eol == std::string::npos) eol = headers.size();
            std::string h = headers.substr(line, eol - line);
            size_t colon = h.find(':');
            if (colon != std::string::npos) {
                std::string name = h.substr(0, colon);
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::string value = h.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                if (name == "content-type") part.contentType = value;
            }
            line = eol + 2;
        }
        size_t start = headersEnd + 4;
        size_t next = body.find("\r\n" + delimiter, start);
        if (next == std::string::npos) return false;
        part.body = body.substr(start, next - start);
        parts->push_back(std::move(part));
        pos = next + 2;
    }
}

// Parses "bytes=a-b", "bytes=a-" or "bytes=-n" against `size`; false when unsatisfiable.
bool ParseRange(const std::string& header, uint64_t size, uint64_t* first, uint64_t* last) {
    if (header.compare(0, 6, "bytes=") != 0 || header.find(',') != std::string::npos) return false;
    std::string spec = header.substr(6);
    size_t dash = spec.find('-');
    if (dash == std::string::npos) return false;
    std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    auto number = [](const std::string& s, uint64_t* out) {
        auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
        return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
    };
    uint64_t x = 0, y = 0;
    if (a.empty()) {
        if (!number(b, &y) || y == 0 || size == 0) return false;
        *first = y >= size ? 0 : size - y;
        *last = size - 1;
        return true;
    }
    if (!number(a, &x) || x >= size) return false;
    *first = x;
    if (b.empty()) {
        *last = size - 1;
    } else {
        if (!number(b, &y) || y < x) return false;
        *last = std::min<uint64_t>(y, size - 1);
    }
    return true;
}

// Whether a browser may show the bytes in place: only pictures of the formats that cannot carry
// script. Everything else (HTML and SVG above all) is handed over as a file to save, never
// rendered as a page of this server's origin.
bool ShownInline(const std::string& contentType) {
    std::string type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/webp";
}

// A content type the store keeps and sends back as a header: 1 to 200 printable ASCII
// characters, so no stored type can add a line (a header of its own) to a download.
bool ValidContentType(const std::string& type) {
    if (type.empty() || type.size() > 200) return false;
    for (unsigned char c : type) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

// Bytes in MiB with one decimal, rounded up: a total just over a limit never reads as equal to it.
std::string Mib(uint64_t bytes) {
    constexpr uint64_t mib = 1u << 20;
    uint64_t tenths = (bytes * 10 + mib - 1) / mib;
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%llu MiB", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

HttpResponse Denied(const std::optional<std::string>& uid) {
    return uid ? StorageError(403, "Permission denied. Could not perform this operation")
               : StorageError(401, "Permission denied. Could not perform this operation");
}

}  // namespace

HttpResponse StorageError(int status, const std::string& message) {
    return HttpResponse::Json(status, json{{"error", {{"code", status}, {"message", message}}}}.dump(2));
}

bool StorageService::Claims(const HttpRequest& request) const {
    return request.path.compare(0, 6, "/v0/b/") == 0;
}

std::optional<HttpResponse> StorageService::Refusal(const HttpRequest&, int status,
                                                    const std::string& reason) const {
    return StorageError(status, reason);
}

std::optional<StoredObject> StorageService::ReadAs(const std::string& bucket, const std::string& name,
                                                   const std::optional<std::string>& uid, std::string* data) {
    if (!IsValidObjectName(name) || !StorageAllows({StorageRequest::Op::Read, name, uid, 0})) return std::nullopt;
    return store_.Get(bucket, name, data);
}

HttpResponse StorageService::Handle(const HttpRequest& request) {
    // /v0/b/BUCKET/o[/NAME]
    std::string rest = request.path.substr(6);
    size_t slash = rest.find('/');
    if (slash == std::string::npos) return StorageError(404, "Not Found.");
    std::string bucket = rest.substr(0, slash);
    std::string tail = rest.substr(slash);
    if (!ValidBucket(bucket)) return StorageError(400, "Invalid bucket name.");
    if (tail != "/o" && tail.compare(0, 3, "/o/") != 0) return StorageError(404, "Not Found.");

    Caller caller;
    std::string authorization = request.Header("authorization");
    // With an operator's token configured, a bearer token is either that token or an ID token;
    // one that is neither is dropped, so a wrong operator's token gets what no token gets.
    caller.admin = IsAdminToken(adminToken_, BearerToken(request));
    if (!authorization.empty() && !caller.admin) {
        std::string token;
        for (const char* scheme : {"Firebase ", "Bearer "}) {
            if (authorization.compare(0, std::char_traits<char>::length(scheme), scheme) == 0) {
                token = authorization.substr(std::char_traits<char>::length(scheme));
            }
        }
        std::string why;
        auto claims = token.empty() || !verifier_ ? std::nullopt : verifier_->Verify(token, &why);
        bool dropped = !claims && !adminToken_.empty() && !BearerToken(request).empty();
        if (!claims && !dropped) return StorageError(401, "Invalid or expired authentication token.");
        if (claims) caller.uid = claims->value("user_id", claims->value("sub", std::string()));
    }
    const std::optional<std::string>& uid = caller.uid;

    // Under the free-disk floor no upload is stored, and its body is not even parsed (nor, for a
    // name in the path, copied). Only callers who may write at all are told: a stranger's upload
    // is refused by the policy as ever, and learns nothing of the disk.
    std::string full;
    if (request.method == "POST" && (uid || caller.admin) && diskSpace_ && !diskSpace_->WritesAllowed(&full))
        return StorageError(507, full);

    if (tail == "/o") {
        if (request.method == "POST") return Upload(request, bucket, caller);
        if (request.method == "GET") return List(request, bucket, caller);
        return StorageError(405, "Method not allowed.");
    }
    std::string name = tail.substr(3);
    if (!IsValidObjectName(name)) return StorageError(400, "Invalid object name.");
    if (request.method == "POST") {
        // Uploads may also name the object in the path.
        HttpRequest copy = request;
        copy.query.emplace("name", name);
        return Upload(copy, bucket, caller);
    }
    if (request.method == "DELETE") {
        if (!Allows(caller, {StorageRequest::Op::Delete, name, uid, 0})) return Denied(uid);
        if (!store_.Delete(bucket, name)) return StorageError(404, "Not Found.  Could not delete object");
        HttpResponse r;
        r.status = 204;
        return r;
    }
    if (request.method != "GET") return StorageError(405, "Method not allowed.");
    bool media = request.Query("alt") == "media";
    std::string data;
    auto object = store_.Get(bucket, name, media ? &data : nullptr);
    bool tokenOk = media && object && request.HasQuery("token") && request.Query("token") == object->token;
    if (!tokenOk && !Allows(caller, {StorageRequest::Op::Read, name, uid, 0})) return Denied(uid);
    if (!object) return StorageError(404, "Not Found.  Could not get object");
    if (!media) return HttpResponse::Json(200, MetadataJson(*object).dump(2));
    HttpResponse r;
    // A type kept by an earlier version, which took any text, is not sent on when it could not
    // be stored now.
    r.contentType = ValidContentType(object->contentType) ? object->contentType : "application/octet-stream";
    std::string range = request.Header("range");
    if (!range.empty()) {
        uint64_t first = 0, last = 0;
        if (!ParseRange(range, data.size(), &first, &last)) {
            HttpResponse bad = StorageError(416, "Requested range not satisfiable.");
            bad.headers.emplace_back("Content-Range", "bytes */" + std::to_string(data.size()));
            return bad;
        }
        r.status = 206;
        r.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                    "/" + std::to_string(data.size()));
        r.body = data.substr(first, last - first + 1);
    } else {
        r.body = std::move(data);
    }
    r.headers.emplace_back("Accept-Ranges", "bytes");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("Content-Disposition", std::string(ShownInline(object->contentType) ? "inline" : "attachment") +
                                                      "; filename*=utf-8''" +
                                                      EncodeComponent(name.substr(name.rfind('/') + 1)));
    return r;
}

HttpResponse StorageService::Upload(const HttpRequest& request, const std::string& bucket,
                                    const Caller& caller) {
    const std::optional<std::string>& uid = caller.uid;
    std::string protocol = request.Header("x-goog-upload-protocol");
    std::string type = request.Query("uploadType", protocol.empty() ? "media" : protocol);
    if (type == "raw") type = "media";
    StoredObject object;
    object.bucket = bucket;
    object.name = request.Query("name");
    std::string data;
    if (type == "media") {
        object.contentType = request.Header("content-type", "application/octet-stream");
        data = request.body;
    } else if (type == "multipart") {
        std::vector<Part> parts;
        if (!SplitMultipart(request.body, HeaderParam(request.Header("content-type"), "boundary"), &parts) ||
            parts.size() != 2) {
            return StorageError(400, "Invalid multipart request: expected a metadata part and a data part.");
        }
        json meta = json::parse(parts[0].body, nullptr, false);
        if (!meta.is_object()) return StorageError(400, "Invalid multipart request: the metadata is not a JSON object.");
        if (meta.contains("name") && meta["name"].is_string()) object.name = meta["name"].get<std::string>();
        object.contentType = parts[1].contentType;
        if (meta.contains("contentType") && !meta["contentType"].is_null()) {
            if (!meta["contentType"].is_string()) return StorageError(400, "Invalid content type.");
            object.contentType = meta["contentType"].get<std::string>();
        }
        if (meta.contains("metadata") && meta["metadata"].is_object()) object.metadata = meta["metadata"];
        data = std::move(parts[1].body);
    } else {
        return StorageError(400, "Unsupported upload type: " + type.substr(0, 40));
    }
    if (!IsValidObjectName(object.name)) return StorageError(400, "Invalid object name.");
    if (object.contentType.empty()) object.contentType = "application/octet-stream";
    if (!ValidContentType(object.contentType)) return StorageError(400, "Invalid content type.");
    if (!Allows(caller, {StorageRequest::Op::Write, object.name, uid, data.size()})) {
        if (uid && data.size() > kMaxObjectBytes) return StorageError(413, "The object exceeds the maximum size of 10 MiB.");
        return Denied(uid);
    }
    // The operator's uploads are not held to a player's total; everyone else writes only into a
    // player's folder (the policy above).
    std::optional<std::string> folder = caller.admin ? std::nullopt : PlayerFolder(object.name);
    FolderLimit limit{folder.value_or(""), perPlayerBytes_};
    uint64_t withThis = 0;
    std::string why;
    switch (store_.Put(&object, data, folder ? &limit : nullptr, &withThis, &why)) {
        case ObjectStore::PutResult::Stored:
            return HttpResponse::Json(200, MetadataJson(object).dump(2));
        case ObjectStore::PutResult::OverLimit:
            return StorageError(403, "This player's storage total is reached: their files may take " +
                                         Mib(perPlayerBytes_) + " in all, and with this one they would take " +
                                         Mib(withThis) + ". Remove levels to make room.");
        case ObjectStore::PutResult::Failed:
            break;
    }
    return StorageError(500, "Could not store the object.");
}

HttpResponse StorageService::List(const HttpRequest& request, const std::string& bucket,
                                  const Caller& caller) {
    const std::optional<std::string>& uid = caller.uid;
    if (!uid && !caller.admin) return Denied(uid);
    std::string prefix = request.Query("prefix");
    std::string delimiter = request.Query("delimiter");
    // Cut at a broken character, a listed prefix would not be text the answer can hold.
    if (!IsValidUtf8(prefix) || !IsValidUtf8(delimiter)) return StorageError(400, "Invalid prefix or delimiter.");
    size_t limit = 1000;
    if (request.HasQuery("maxResults")) {
        std::string m = request.Query("maxResults");
        size_t v = 0;
        auto r = std::from_chars(m.data(), m.data() + m.size(), v);
        if (r.ec != std::errc() || v == 0) return StorageError(400, "Invalid maxResults.");
        limit = std::min<size_t>(v, 1000);
    }
    json items = json::array();
    json prefixes = json::array();
    std::string last = request.Query("pageToken");
    std::string nextToken;
    std::string previousPrefix;
    size_t count = 0;
    while (count < limit) {
        auto batch = store_.List(bucket, prefix, last, 256);
        if (batch.empty()) break;
        for (const auto& o : batch) {
            last = o.name;
            if (!Allows(caller, {StorageRequest::Op::Read, o.name, uid, 0})) continue;
            std::string rest = o.name.substr(prefix.size());
            size_t d = delimiter.empty() ? std::string::npos : rest.find(delimiter);
            if (d != std::string::npos) {
                std::string p = prefix + rest.substr(0, d + delimiter.size());
                if (p != previousPrefix) {
                    prefixes.push_back(p);
                    previousPrefix = p;
                    ++count;
                }
            } else {
                items.push_back(json{{"name", o.name}, {"bucket", o.bucket}});
                ++count;
            }
            if (count >= limit) {
                nextToken = last;
                break;
            }
        }
    }
    json out{{"prefixes", prefixes}, {"items", items}};
    if (!nextToken.empty() && !store_.List(bucket, prefix, nextToken, 1).empty()) out["nextPageToken"] = nextToken;
    return HttpResponse::Json(200, out.dump(2));
}

}  // namespace vh::backend
