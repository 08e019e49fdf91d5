#pragma once
// CDSDatabase: the base of the modules that keep records in the realtime database (users,
// content, ratings, server time). Each owns one top-level node, `rootKey`, and speaks the
// database's REST protocol through the shared CDSService.
//
// Every operation is a routine a flow awaits (`co_await db.setValueTask(...)`): when the await
// ends, the operation's handler has run on the main thread. A failed request raises
// onDatabaseRequestFailed with its error number and leaves the result action uncalled, so the
// waiting flow goes on with what it preset; operations also report into an optional `ok` flag
// for flows that must not go on after a failed write. Error numbers are the database's own:
// -3 permission denied, -6 expired token, -7 invalid token, -8 too many transaction retries,
// -10 unavailable (5xx), -24 network error (no answer, a timeout), -999 unknown (an answer
// that is not the database's).
//
// A transaction is a conditional write: read the node with its ETag, compute the new value,
// write it "if-match" the tag; a 412 answer carries the current value and tag, and the function
// runs again on them, up to 25 tries in all.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/net/http_client.h"
#include "online/cds_events.h"
#include "online/cds_helper.h"
#include "online/cds_service.h"
#include "online/data_snapshot.h"

namespace vh::online {

class CDSDatabase : public Component, public CDSServiceUser {
  public:
    enum class TransactionType : int32_t { ReplaceValue = 0, IncreaseValueLong = 1 };
    using TransactionFunction = std::function<nlohmann::json(const nlohmann::json& current)>;
    static constexpr int kMaxTransactionTries = 25;

    std::string rootKey;
    std::shared_ptr<CDSIntEvent> onDatabaseRequestFailed = std::make_shared<CDSIntEvent>();
    // The module's node, resolved when the scene starts.
    std::string rootReference;

    // rootKey + "/" + relative (relative may be empty).
    std::string Ref(const std::string& relative) const;
    // Stops every flow running on this module.
    void CancelRequest() { StopAllRoutines(); }
    // The value the database replaces with its clock (milliseconds since 1970).
    static nlohmann::json ServerTimestamp() { return {{".sv", "timestamp"}}; }

    Routine checkValueExistsTask(std::string ref, std::function<void(bool)> resultAction,
                                 bool* ok = nullptr);
    Routine getDataSnapshotValueTask(std::string ref,
                                     std::function<void(const DataSnapshot&)> resultAction,
                                     bool* ok = nullptr);
    Routine getQuerySnapshotTask(DatabaseQuery query,
                                 std::function<void(const DataSnapshot&)> resultAction,
                                 bool* ok = nullptr);
    Routine setRawJSONValueTask(std::string ref, std::string json, bool* ok = nullptr);
    Routine setValueTask(std::string ref, nlohmann::json value, bool* ok = nullptr);
    Routine updateChildrenValueTask(std::string ref, nlohmann::json update, bool* ok = nullptr);
    // `function` returns the new value (null deletes the node). The result action gets the
    // committed value.
    Routine runTransactionTask(std::string ref, TransactionFunction function,
                               std::function<void(const DataSnapshot&)> resultAction,
                               bool* ok = nullptr);
    Routine setValueTransactionTask(std::string ref, TransactionType type, nlohmann::json value,
                                    bool* ok = nullptr);
    Routine deleteValueTask(std::string ref, bool* ok = nullptr);
    // Writes every path of `update` (paths from the database's root, null deletes) in one
    // request: all of them or none. Shared counters are written this way, each with the change
    // that justifies it, and the rules check them against the stored values: an update computed
    // from values another player changed meanwhile is refused. Such a refusal sets `refused`
    // instead of raising the failure event, so the caller can read again and retry.
    Routine updateRootTask(nlohmann::json update, bool* ok, bool* refused);
    // How often a flow computes a refused update again before it gives up.
    static constexpr int kMaxUpdateTries = 25;

    // The failure an answer stands for, or none for a 2xx answer whose body is JSON (`value`).
    static std::optional<CDSFailure> ClassifyReply(const net::HttpResponse& reply,
                                                   nlohmann::json* value);

  protected:
    void Start() override;
    // Sends one request to `ref` with the current account's token; `query` is extra query text.
    Routine Request(std::string method, std::string ref, std::string query, std::string body,
                    std::vector<std::string> headers, net::HttpResponse* reply,
                    nlohmann::json* value, std::optional<CDSFailure>* failure);
    void Fail(const CDSFailure& failure, const char* logPrefix);
};

}  // namespace vh::online
