// Bytes of one local IPC connection through the record reader. Input: one byte that sets the
// chunk size, then the stream. The stream is read whole and in chunks; both readings must give
// the same records, and the records written out again must give back the stream's start.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "record_reader.h"

using corvane::Record;
using corvane::RecordReader;

namespace {

struct Reading {
    std::vector<Record> records;
    RecordReader::Fault fault = RecordReader::Fault::kNone;
    bool inRecord = false;
};

Reading Read(const uint8_t* data, size_t size, size_t chunk) {
    Reading r;
    RecordReader reader;
    for (size_t at = 0; at < size; at += chunk) {
        const size_t n = std::min(chunk, size - at);
        // Each chunk in its own allocation, so a read past it is caught.
        auto copy = std::make_unique<uint8_t[]>(n);
        std::memcpy(copy.get(), data + at, n);
        const size_t before = r.records.size();
        const auto fault = reader.Feed(copy.get(), n, r.records);
        FUZZ_CHECK(fault == reader.GetFault());
        if (r.fault != RecordReader::Fault::kNone) {
            // A fault is kept and nothing more is read.
            FUZZ_CHECK(fault == r.fault && r.records.size() == before);
        }
        r.fault = fault;
    }
    r.inRecord = reader.InRecord();
    return r;
}

void CheckValue(const Record& record) {
    const std::optional<Variant> value = corvane::RecordValue(record);
    if (record.kind == corvane::kRecordBytes) {
        FUZZ_CHECK(value && value->IsBytes() && !value->Bytes().isNull());
        FUZZ_CHECK(value->Bytes() == record.payload);
        return;
    }
    FUZZ_CHECK(record.kind == corvane::kRecordText);
    FUZZ_CHECK(value.has_value() == (record.payload.size() % 2 == 0));
    if (value) {
        FUZZ_CHECK(value->IsText());
        FUZZ_CHECK(corvane::TextToUtf16Le(value->Text()) == record.payload);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = size_t(data[0] % 32) + 1;
    ++data;
    --size;

    const Reading whole = Read(data, size, std::max<size_t>(size, 1));
    const Reading parts = Read(data, size, chunk);
    FUZZ_CHECK(whole.fault == parts.fault && whole.inRecord == parts.inRecord);
    FUZZ_CHECK(whole.records.size() == parts.records.size());

    size_t at = 0;
    for (size_t i = 0; i < whole.records.size(); ++i) {
        const Record& r = whole.records[i];
        FUZZ_CHECK(r.kind == parts.records[i].kind && r.payload == parts.records[i].payload);
        const auto header = corvane::EncodeRecordHeader(r.kind, uint32_t(r.payload.size()));
        FUZZ_CHECK(at + header.size() + size_t(r.payload.size()) <= size);
        FUZZ_CHECK(std::memcmp(data + at, header.data(), header.size()) == 0);
        at += header.size();
        FUZZ_CHECK(r.payload.isEmpty() ||
                   std::memcmp(data + at, r.payload.constData(), size_t(r.payload.size())) == 0);
        at += size_t(r.payload.size());
        CheckValue(r);
    }

    // What follows the last record: nothing, part of one, or the header that faulted.
    const size_t rest = size - at;
    switch (whole.fault) {
        case RecordReader::Fault::kNone:
            FUZZ_CHECK(whole.inRecord == (rest > 0));
            if (rest >= size_t(corvane::kRecordHeaderBytes)) {
                uint32_t length;
                std::memcpy(&length, data + at + 1, sizeof length);
                FUZZ_CHECK(rest - corvane::kRecordHeaderBytes < length);
            }
            break;
        case RecordReader::Fault::kUnknownKind:
            FUZZ_CHECK(rest >= size_t(corvane::kRecordHeaderBytes));
            FUZZ_CHECK(data[at] != corvane::kRecordText && data[at] != corvane::kRecordBytes);
            break;
        case RecordReader::Fault::kTooLong: {
            FUZZ_CHECK(rest >= size_t(corvane::kRecordHeaderBytes));
            uint32_t length;
            std::memcpy(&length, data + at + 1, sizeof length);
            FUZZ_CHECK(length > corvane::kMaxRecordLength);
            break;
        }
    }
    return 0;
}
