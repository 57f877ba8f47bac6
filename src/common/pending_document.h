#pragma once

#include <atomic>
#include <memory>

#include "common/json_writer.h"

namespace dorvek {

/// The last document handed over for the desktop front end. A published record is never
/// changed; replacing it swaps the whole record at once, so a reader on another thread
/// sees the old record or the new one, never a mix.
class PendingDocumentSlot {
public:
    PendingDocumentSlot() : record_(std::make_shared<const Record>(Record::object())) {}

    void replace(Record record) { record_.store(std::make_shared<const Record>(std::move(record))); }

    std::shared_ptr<const Record> current() const { return record_.load(); }

private:
    std::atomic<std::shared_ptr<const Record>> record_;
};

}  // namespace dorvek
