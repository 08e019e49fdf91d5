// What the online client reads from outside: database answers as records and query results,
// and the online configuration file. None may crash, hang or accept a record that breaks its
// own checks.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "online/backend_config.h"
#include "online/cds_records.h"
#include "online/data_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    (void)vh::online::BackendConfig::Parse(text, &error);
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded())
        return 0;
    if (auto c = vh::online::CDSContent::FromJson(j, &error)) {
        // What was accepted reads back the same.
        auto again = vh::online::CDSContent::FromJson(nlohmann::json::parse(c->ToJsonText()));
        if (!again || again->filePathes != c->filePathes || again->contentName != c->contentName)
            __builtin_trap();
        for (const auto& p : c->filePathes)
            if (!vh::online::IsLevelStoragePath(p, c->creatorID))
                __builtin_trap();
    }
    (void)vh::online::CDSUser::FromJson(j, &error);
    for (const char* order : {"rank", "$key", "indexNumber"}) {
        vh::online::DatabaseQuery q{"content/List", order, {}, {}, {}, 3};
        auto s = vh::online::DataSnapshot::FromQuery(q, j);
        if (s.children().size() > 3)
            __builtin_trap();
        for (const auto& child : s.children())
            (void)child.AsLong();
    }
    return 0;
}
