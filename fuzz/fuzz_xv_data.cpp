// Data files through the bounded reader: what parses holds no more bytes than the input, and
// writes back to a file that reads the same.
#include <cstdint>

#include "fuzz_check.h"
#include "xv_data_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<xvdata::Records> records = xvdata::Parse(bytes);
    if (!records) return 0;
    const std::int64_t written = xvdata::SerializedSize(*records);
    // Duplicates collapse, so the file written back is never longer than the one read.
    FUZZ_CHECK(written <= std::int64_t(size));
    const QByteArray again = xvdata::Serialize(*records);
    FUZZ_CHECK(again.size() == written);
    const std::optional<xvdata::Records> reread = xvdata::Parse(again);
    FUZZ_CHECK(reread && *reread == *records);
    return 0;
}
