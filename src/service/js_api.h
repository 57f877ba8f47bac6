#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "bridge/bridge_service.h"
#include "common/json_writer.h"
#include "common/pending_document.h"
#include "pkcs11/pkcs11_manager.h"
#include "service/host_window.h"
#include "signer/pades_signer.h"

namespace dorvek {

/// The service object: certificate operations, signing, inspection, the Pending document
/// and the window-bound dialogs, for the bridge and for a host window's page. Every public
/// operation answers a record and never fails to its caller.
class JSApi final : public BridgeServiceApi {
public:
    /// Signs a document with the engine; tests put a stand-in here.
    using DocumentSigner =
        std::function<std::string(std::string&& pdf, const SecretText& pin, const signer::SigningOptions& options)>;

    /// Makes the smart-card manager first (the driver scan runs here, once).
    explicit JSApi(PendingDocumentSlot& pending_document, Record init_data = Record::object(),
                   std::shared_ptr<const pkcs11::PKCS11Manager> pkcs11_mgr = nullptr,
                   DocumentSigner document_signer = nullptr);

    void set_window(std::shared_ptr<HostWindow> window);

    Record get_initial_pdf() const;
    Record get_init_data() const;
    Record get_update_progress() const;
    Record check_for_updates(bool force = false) const;
    Record perform_update(const Record& download_url = nullptr) const;
    Record list_certificates() override;
    Record get_certificates();
    Record detect_smart_cards();
    Record select_pdf_file();
    Record select_local_file();
    Record save_signed_file(const Record& filename, const Record& signed_b64);
    Record sign_pdf(Record params, const Record& named_fields);
    Record inspect_pdf(const Record& pdf_b64);

    // BridgeServiceApi
    Record sign_pdf(Record request) override;
    std::string sign_pdf_answer(Record request) override;
    bool has_window() const override;
    void push_pdf_to_page(const std::string& document_text, const Record& file_name) override;

    const pkcs11::PKCS11Manager& pkcs11_manager() const { return *pkcs11_mgr_; }

private:
    /// A Signing result whose document members are filled from `signed_document` when
    /// `carries_document` is set; the two ways of answering fill them differently.
    struct SigningOutcome {
        Record result;
        std::string signed_document = {};
        bool carries_document = false;
    };

    SigningOutcome sign_pdf_outcome(Record params, const Record& named_fields);
    std::shared_ptr<HostWindow> window() const { return window_.load(); }

    std::shared_ptr<const pkcs11::PKCS11Manager> pkcs11_mgr_;
    std::atomic<std::shared_ptr<HostWindow>> window_;
    Record init_data_;
    Record download_progress_;
    PendingDocumentSlot& pending_document_;
    DocumentSigner document_signer_;
};

}  // namespace dorvek
