#include "backend/gallery/zip_writer.h"

#include <array>
#include <ctime>

namespace vh::backend::gallery {

namespace {

void Put16(std::string* out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xff));
    out->push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// The DOS date and time of a Unix time (UTC); 1980-01-01 for anything earlier.
void DosTime(int64_t ms, uint16_t* date, uint16_t* time) {
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    if (tm.tm_year < 80) {
        *date = (1 << 5) | 1;
        *time = 0;
        return;
    }
    *date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

}  // namespace

uint32_t Crc32(const std::string& data) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

std::string MakeZip(const std::vector<ZipEntry>& entries) {
    std::string out, central;
    constexpr uint32_t kUtf8Names = 1u << 11;
    for (const auto& e : entries) {
        uint32_t offset = static_cast<uint32_t>(out.size());
        uint32_t crc = Crc32(e.data);
        uint16_t date = 0, time = 0;
        DosTime(e.modifiedMs, &date, &time);
        auto common = [&](std::string* to) {
            Put16(to, 20);          // version needed: 2.0
            Put16(to, kUtf8Names);  // flags
            Put16(to, 0);           // stored
            Put16(to, time);
            Put16(to, date);
            Put32(to, crc);
            Put32(to, static_cast<uint32_t>(e.data.size()));
            Put32(to, static_cast<uint32_t>(e.data.size()));
            Put16(to, static_cast<uint32_t>(e.name.size()));
            Put16(to, 0);  // extra field
        };
        Put32(&out, 0x04034b50);
        common(&out);
        out += e.name;
        out += e.data;

        Put32(&central, 0x02014b50);
        Put16(&central, 20);  // made by: 2.0
        common(&central);
        Put16(&central, 0);  // comment
        Put16(&central, 0);  // disk
        Put16(&central, 0);  // internal attributes
        Put32(&central, 0);  // external attributes
        Put32(&central, offset);
        central += e.name;
    }
    uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    Put32(&out, 0x06054b50);
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, static_cast<uint32_t>(entries.size()));
    Put16(&out, static_cast<uint32_t>(entries.size()));
    Put32(&out, static_cast<uint32_t>(central.size()));
    Put32(&out, centralOffset);
    Put16(&out, 0);
    return out;
}

}  // namespace vh::backend::gallery
