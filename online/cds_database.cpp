#include "online/cds_database.h"

#include "engine/core/log.h"
#include "online/cds_service.h"

namespace vh::online {

namespace {

void SetOk(bool* ok, bool value) {
    if (ok)
        *ok = value;
}

}  // namespace

void CDSDatabase::Start() {
    rootReference = rootKey;
}

std::string CDSDatabase::Ref(const std::string& relative) const {
    if (relative.empty())
        return rootKey;
    return rootKey.empty() ? relative : rootKey + "/" + relative;
}

std::optional<CDSFailure> CDSDatabase::ClassifyReply(const net::HttpResponse& reply,
                                                     nlohmann::json* value) {
    if (!reply.transportOk())
        return CDSFailure{reply.cancelled     ? -25
                          : reply.unreachable ? CDSHelper::kDatabaseNetworkError
                                              : -999,
                          reply.error};
    nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
    std::string text;
    if (body.is_object() && body.contains("error") && body["error"].is_string())
        text = body["error"].get<std::string>();
    if (reply.status == 401)
        return CDSFailure{text.find("expired") != std::string::npos ? -6 : -7,
                          "not signed in: " + text};
    if (reply.status == 403)
        return CDSFailure{-3, "permission denied" + (text.empty() ? "" : ": " + text)};
    if (reply.status >= 500)
        return CDSFailure{-10,
                          "the database is unavailable (" + std::to_string(reply.status) + ")"};
    if (reply.status < 200 || reply.status >= 300)
        return CDSFailure{-999, "the database refused the request (" +
                                    std::to_string(reply.status) + ")" +
                                    (text.empty() ? "" : ": " + text)};
    // Writes made with print=silent answer 204 and no body; their callers pass no `value`.
    if (!value)
        return std::nullopt;
    if (body.is_discarded())
        return CDSFailure{-999, "the database answered with something that is not JSON"};
    *value = std::move(body);
    return std::nullopt;
}

void CDSDatabase::Fail(const CDSFailure& failure, const char* logPrefix) {
    if (logPrefix)
        Log::Warning(logPrefix, failure.message);
    else
        Log::Warning("Database request failed: ", failure.message);
    onDatabaseRequestFailed->Raise(failure.code);
}

Routine CDSDatabase::Request(std::string method, std::string ref, std::string query,
                             std::string body, std::vector<std::string> headers,
                             net::HttpResponse* reply, nlohmann::json* value,
                             std::optional<CDSFailure>* failure) {
    CDSService* service = svc();
    if (!service) {
        *failure = CDSFailure{-1, "the online service is not running"};
        co_return;
    }
    std::string token;
    co_await service->GetIdToken(&token, failure);
    if (*failure)
        co_return;
    net::HttpRequest r;
    r.method = std::move(method);
    r.url = service->DatabaseUrl(ref, token, query);
    r.body = std::move(body);
    r.headers = std::move(headers);
    if (!r.body.empty())
        r.headers.push_back("Content-Type: application/json");
    *reply = co_await service->Send(std::move(r));
    *failure = ClassifyReply(*reply, value);
}

Routine CDSDatabase::checkValueExistsTask(std::string ref, std::function<void(bool)> resultAction,
                                          bool* ok) {
    net::HttpResponse reply;
    nlohmann::json value;
    std::optional<CDSFailure> failure;
    // shallow=true: whether it exists, without fetching a whole subtree.
    co_await Request("GET", ref, "shallow=true", "", std::vector<std::string>(), &reply, &value,
                     &failure);
    SetOk(ok, !failure);
    if (failure) {
        Fail(*failure, nullptr);
        co_return;
    }
    if (resultAction)
        resultAction(!value.is_null());
}

Routine CDSDatabase::getDataSnapshotValueTask(std::string ref,
                                              std::function<void(const DataSnapshot&)> resultAction,
                                              bool* ok) {
    net::HttpResponse reply;
    nlohmann::json value;
    std::optional<CDSFailure> failure;
    co_await Request("GET", ref, "", "", std::vector<std::string>(), &reply, &value, &failure);
    SetOk(ok, !failure);
    if (failure) {
        Fail(*failure, "Error: ");
        co_return;
    }
    if (resultAction)
        resultAction(DataSnapshot(ref.substr(ref.find_last_of('/') + 1), std::move(value)));
}

Routine CDSDatabase::getQuerySnapshotTask(DatabaseQuery query,
                                          std::function<void(const DataSnapshot&)> resultAction,
                                          bool* ok) {
    net::HttpResponse reply;
    nlohmann::json value;
    std::optional<CDSFailure> failure;
    co_await Request("GET", query.path, query.ToQueryString(), "", std::vector<std::string>(),
                     &reply, &value, &failure);
    SetOk(ok, !failure);
    if (failure) {
        Fail(*failure, "Error2: ");
        co_return;
    }
    if (resultAction)
        resultAction(DataSnapshot::FromQuery(query, std::move(value)));
}

Routine CDSDatabase::setRawJSONValueTask(std::string ref, std::string json, bool* ok) {
    net::HttpResponse reply;
    std::optional<CDSFailure> failure;
    co_await Request("PUT", ref, "print=silent", std::move(json), std::vector<std::string>(),
                     &reply, nullptr, &failure);
    SetOk(ok, !failure);
    if (failure)
        Fail(*failure, nullptr);
}

Routine CDSDatabase::setValueTask(std::string ref, nlohmann::json value, bool* ok) {
    co_await setRawJSONValueTask(std::move(ref), value.dump(), ok);
}

Routine CDSDatabase::updateChildrenValueTask(std::string ref, nlohmann::json update, bool* ok) {
    net::HttpResponse reply;
    std::optional<CDSFailure> failure;
    co_await Request("PATCH", ref, "print=silent", update.dump(), std::vector<std::string>(),
                     &reply, nullptr, &failure);
    SetOk(ok, !failure);
    if (failure)
        Fail(*failure, nullptr);
}

Routine CDSDatabase::updateRootTask(nlohmann::json update, bool* ok, bool* refused) {
    net::HttpResponse reply;
    std::optional<CDSFailure> failure;
    co_await Request("PATCH", "", "print=silent", update.dump(), std::vector<std::string>(),
                     &reply, nullptr, &failure);
    SetOk(ok, !failure);
    if (refused)
        *refused = failure && failure->code == -3;
    if (failure && failure->code == -3 && refused) {
        Log::Info("An update was refused: ", failure->message);
        co_return;
    }
    if (failure)
        Fail(*failure, nullptr);
}

Routine CDSDatabase::deleteValueTask(std::string ref, bool* ok) {
    net::HttpResponse reply;
    std::optional<CDSFailure> failure;
    co_await Request("DELETE", ref, "print=silent", "", std::vector<std::string>(), &reply, nullptr,
                     &failure);
    SetOk(ok, !failure);
    if (failure)
        Fail(*failure, nullptr);
}

Routine CDSDatabase::runTransactionTask(std::string ref, TransactionFunction function,
                                        std::function<void(const DataSnapshot&)> resultAction,
                                        bool* ok) {
    net::HttpResponse reply;
    nlohmann::json current;
    std::optional<CDSFailure> failure;
    SetOk(ok, false);
    std::vector<std::string> tagHeader;
    tagHeader.push_back("X-Firebase-ETag: true");
    co_await Request("GET", ref, "", "", tagHeader, &reply, &current, &failure);
    std::string etag = reply.Header("etag");
    if (!failure && etag.empty())
        failure = CDSFailure{-999, "the database gave no ETag for a transaction"};
    for (int attempt = 0; !failure; ++attempt) {
        if (attempt == kMaxTransactionTries) {
            failure = CDSFailure{-8, "the transaction was retried too many times"};
            break;
        }
        nlohmann::json next = function(current);
        std::vector<std::string> headers;
        headers.push_back("if-match: " + etag);
        net::HttpResponse answer;
        nlohmann::json written;
        std::optional<CDSFailure> f;
        if (next.is_null())
            co_await Request("DELETE", ref, "", "", headers, &answer, &written, &f);
        else
            co_await Request("PUT", ref, "", next.dump(), headers, &answer, &written, &f);
        if (answer.transportOk() && answer.status == 412) {
            // Someone wrote first: the answer carries the value now stored and its tag.
            nlohmann::json now = nlohmann::json::parse(answer.body, nullptr, false);
            std::string tag = answer.Header("etag");
            if (now.is_discarded() || tag.empty()) {
                failure = CDSFailure{-999, "the database's conflict answer is not usable"};
                break;
            }
            current = std::move(now);
            etag = tag;
            continue;
        }
        if (f) {
            failure = f;
            break;
        }
        SetOk(ok, true);
        if (resultAction)
            resultAction(DataSnapshot(ref.substr(ref.find_last_of('/') + 1), next));
        co_return;
    }
    Log::Warning("Transaction failed: ", failure->message, " (", failure->code, ")");
    onDatabaseRequestFailed->Raise(failure->code);
}

Routine CDSDatabase::setValueTransactionTask(std::string ref, TransactionType type,
                                             nlohmann::json value, bool* ok) {
    if (type == TransactionType::ReplaceValue) {
        co_await runTransactionTask(
            std::move(ref), [value](const nlohmann::json&) { return value; }, nullptr, ok);
    } else {
        co_await runTransactionTask(
            std::move(ref),
            [](const nlohmann::json& current) -> nlohmann::json {
                DataSnapshot s("", current);
                return s.AsLong().value_or(0) + 1;
            },
            nullptr, ok);
    }
}

}  // namespace vh::online
