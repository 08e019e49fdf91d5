#pragma once
// The HTTP exchange as the backend's services see it: the server parses the wire format into an
// HttpRequest, hands it to the service whose path it is, and writes the HttpResponse back.
// Header names are lower case; the query is split and decoded as a form ("+" is a space).

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vh::backend {

struct HttpRequest {
    std::string method;  // "GET", "PUT", ...
    std::string target;  // as sent: path and query, still encoded
    std::string path;    // decoded path without the query
    std::multimap<std::string, std::string> query;  // decoded names and values
    std::map<std::string, std::string> headers;     // lower-case names
    std::string body;
    std::string remoteAddress;

    // The first value of a query parameter, or `fallback`.
    std::string Query(const std::string& name, const std::string& fallback = "") const {
        auto it = query.find(name);
        return it == query.end() ? fallback : it->second;
    }
    bool HasQuery(const std::string& name) const { return query.count(name) > 0; }
    std::string Header(const std::string& lowerName, const std::string& fallback = "") const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? fallback : it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers
    std::string body;

    static HttpResponse Json(int status, std::string body) {
        HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
};

}  // namespace vh::backend
