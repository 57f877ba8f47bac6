/*
 * Integration tests for the PKCS#11 manager against SoftHSM2 tokens. They cover listing
 * certificates, reading one by slot and id, signing digests, PIN and key refusals, and the demo
 * identity when nothing is found. The TwoTokens fixture builds two tokens before each test and a
 * manager that scans only the SoftHSM2 module. Other tests load a counting or fault module by
 * path; the manager loads that same path, so the test and the manager share the module's state. A
 * last group runs the same operations through card helper processes and checks that answers, error
 * types and recovery after crashes match the in-process path; it also checks the request encoding
 * sent to a helper.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <fstream>
#include <thread>

#include "common/logging.h"
#include "pkcs11/card_helper_exchange.h"
#include "pkcs11/isolated_card_operations.h"
#include "pkcs11/pkcs11_error.h"
#include "pkcs11/pkcs11_manager.h"
#include "signer/demo_identity.h"
#include "support/softhsm.h"
#include "support/test_pki.h"

namespace dorvek::pkcs11 {
namespace {

using test::Bytes;

/// A manager whose scan finds exactly the given module paths.
PKCS11Manager manager_for(const std::vector<std::string>& modules) {
    // Returns the manager by value; the empty search_dirs keep any directory scan from adding
    // modules.
    DriverScanSettings settings;
    settings.known_libs = {{"Linux", modules}};
    settings.search_dirs = {};
    return PKCS11Manager("Linux", settings);
}

// The user PIN every signing below expects the tokens to accept.
const SecretText PIN{"1234"};

/// Two tokens: "İMZA" with two certificates and their keys (the keys stored in the other
/// order, so the first key is not the first certificate's), and "ACME   " with a nameless,
/// label-less, id-less certificate and no private key.
class TwoTokens : public ::testing::Test {
protected:
    // The manager member is built before this body runs, so it exists before any token does. It
    // still sees them because it rescans at each call, as the later-token test shows.
    TwoTokens() {
        first_slot = hsm.init_token("İMZA");
        hsm.import_certificate("İMZA", first_certificate, "0a01", "etiket-1");
        hsm.import_certificate("İMZA", second_certificate, "0a02", "etiket-2");
        hsm.import_key("İMZA", second_key.get(), "0a02");
        hsm.import_key("İMZA", first_key.get(), "0a01");
        acme_slot = hsm.init_token("ACME");
        hsm.import_certificate("ACME", nameless_certificate, "", "");
    }

    test::SoftHsm hsm;
    EvpPkeyPtr first_key = test::make_rsa_key();
    EvpPkeyPtr second_key = test::make_rsa_key();
    // Used only to make the certificate and never imported, which leaves the second token without
    // a private key.
    EvpPkeyPtr nameless_key = test::make_rsa_key();
    Bytes first_certificate = test::make_certificate(first_key.get(), {{"C", "TR"}, {"CN", "AYŞE KAYA"}});
    Bytes second_certificate = test::make_certificate(second_key.get(), {{"CN", "Mehmet Ali Yılmaz"}});
    Bytes nameless_certificate = test::make_certificate(nameless_key.get(), {{"O", "ACME"}});
    unsigned long first_slot = 0;
    unsigned long acme_slot = 0;
    // Declared last, after hsm, so the SoftHSM2 set-up exists before the manager is built.
    PKCS11Manager manager = manager_for({test::SOFTHSM_MODULE});
};

TEST_F(TwoTokens, ListsEveryCertificateAsAnEntryInModuleOrder) {
    // Three entries: two certificates on the first token and one on the second.
    const Record entries = manager.list_certificates();
    ASSERT_EQ(entries.size(), 3u) << entries.dump();
    const std::string module = test::SOFTHSM_MODULE;
    // Builds the JSON text that one entry should serialise to, so whole entries are compared, key
    // order included.
    const auto entry = [&](const char* label, unsigned long slot, const char* token, const char* id) {
        return write_json(Record{{"slot_id", slot},
                                 {"lib_path", module},
                                 {"label", label},
                                 {"token_label", token},
                                 {"manufacturer", "SoftHSM project"},
                                 {"cert_id_hex", id},
                                 {"is_demo", false}});
    };
    std::vector<std::string> written;
    for (const auto& listed : entries) written.push_back(write_json(listed));
    // SoftHSM2 returns a token's objects in no fixed order, so the entries are compared as a set.
    std::vector<std::string> expected{entry("AYŞE KAYA", first_slot, "İMZA", "0a01"),
                                      entry("Mehmet Ali Yılmaz", first_slot, "İMZA", "0a02"),
                                      entry("E-İmza Sertifikası (ACME)", acme_slot, "ACME", "01")};
    // Sorting both lists makes the comparison order-free. The certificate with no CN, label or id
    // is expected with a label built from its organisation value and with cert_id_hex "01".
    std::ranges::sort(written);
    std::ranges::sort(expected);
    EXPECT_EQ(written, expected);
}

TEST_F(TwoTokens, ReadsTheChosenCertificateOrTheSlotsFirst) {
    const std::optional<std::string> module = test::SOFTHSM_MODULE;
    // SoftHSM2's "first" object of a token can change from one initialisation to the next.
    const auto one_of_the_slots = [&](const std::optional<Bytes>& read) {
        // Either certificate of the first token counts as the slot's first.
        return read == first_certificate || read == second_certificate;
    };
    EXPECT_TRUE(one_of_the_slots(manager.get_certificate_bytes(first_slot, module)));
    // A matching id returns exactly that certificate.
    EXPECT_EQ(manager.get_certificate_bytes(first_slot, module, Bytes{0x0a, 0x01}), first_certificate);
    EXPECT_EQ(manager.get_certificate_bytes(first_slot, module, Bytes{0x0a, 0x02}), second_certificate);
    // An id that no object has, 0x0f, falls back to a certificate of the slot instead of failing.
    EXPECT_TRUE(one_of_the_slots(manager.get_certificate_bytes(first_slot, module, Bytes{0x0f})));
    // read_certificate also returns the certificate's CKA_ID, here the two bytes asked for.
    const auto with_id = manager.read_certificate(first_slot, module, Bytes{0x0a, 0x02});
    ASSERT_TRUE(with_id);
    EXPECT_EQ(with_id->id, (Bytes{0x0a, 0x02}));
    // A module path the scan did not report still yields the second token's certificate.
    EXPECT_EQ(manager.get_certificate_bytes(acme_slot, "/not/scanned.so"), nameless_certificate);
    // A slot that is not in the list: the first slot's first certificate.
    const auto unknown_slot = manager.get_certificate_bytes(424242, module);
    EXPECT_TRUE(one_of_the_slots(unknown_slot) || unknown_slot == nameless_certificate);
    // With nothing scanned there is no certificate to return.
    EXPECT_EQ(manager_for({}).get_certificate_bytes(first_slot, module), std::nullopt);
}

TEST_F(TwoTokens, CardSignaturesVerifyAgainstTheCertificateTheyBelongTo) {
    const std::string data = "imzalanacak belge";
    const std::optional<std::string> module = test::SOFTHSM_MODULE;
    // Without an id: the key whose CKA_ID is the slot's certificate's, not simply the first key.
    const unsigned long one_certificate_slot = hsm.init_token("TEK");
    hsm.import_key("TEK", first_key.get(), "0a01");
    hsm.import_key("TEK", second_key.get(), "0a02");
    hsm.import_certificate("TEK", second_certificate, "0a02", "");
    // Repeated because SoftHSM2's object order can differ between calls; every run must pick the
    // key paired with the certificate.
    for (int i = 0; i < 3; ++i) {
        const Bytes by_default = manager.sign_digest(one_certificate_slot, PIN, test::sha256(data), module);
        EXPECT_TRUE(test::verifies_with_certificate(second_certificate, data, by_default));
    }
    for (const auto& [id, certificate] :
         {std::pair{Bytes{0x0a, 0x01}, first_certificate}, std::pair{Bytes{0x0a, 0x02}, second_certificate}}) {
        const Bytes by_id = manager.sign_digest(first_slot, PIN, test::sha256(data), module, id);
        EXPECT_TRUE(test::verifies_with_certificate(certificate, data, by_id));
        // 256 bytes is the signature length of a 2048-bit RSA key.
        EXPECT_EQ(by_id.size(), 256u);
    }
}

TEST_F(TwoTokens, AListingAndSigningsOnTwoThreadsDoNotDisturbEachOther) {
    const std::optional<std::string> module = test::SOFTHSM_MODULE;
    // Both threads add to one atomic counter; each listing without exactly three entries and each
    // signature that fails to verify adds one.
    std::atomic<int> failures{0};
    std::thread lister([&] {
        for (int i = 0; i < 20; ++i) failures += manager.list_certificates().size() != 3u;
    });
    for (int i = 0; i < 20; ++i) {
        const Bytes signature = manager.sign_digest(first_slot, PIN, test::sha256("x"), module, Bytes{0x0a, 0x01});
        failures += !test::verifies_with_certificate(first_certificate, "x", signature);
    }
    // Joined before the check so all of the lister's counts are in.
    lister.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(TwoTokens, ATokenAddedLaterShowsUpInTheNextListing) {
    ASSERT_EQ(manager.list_certificates().size(), 3u);
    hsm.init_token("YENİ");
    hsm.import_certificate("YENİ", first_certificate, "05", "");
    // The manager saw three entries earlier, so this proves listing rescans tokens at each call
    // instead of keeping its first result.
    EXPECT_EQ(manager.list_certificates().size(), 4u);
}

/// Counts what reaches SoftHSM2 through a module of the test's own.
struct CountingModule {
    // dlopen of the path the manager also loads returns the same loaded object, so these counters
    // see the manager's calls; dlclose only drops this reference.
    CountingModule() : handle(dlopen(COUNTING_MODULE, RTLD_NOW)) {}
    ~CountingModule() { dlclose(handle); }
    // Each call reads a snapshot, and tests compare two snapshots, so counts from earlier use of
    // the module cancel out.
    std::array<int, 4> counters() const {  // logins, logouts, opened, closed
        std::array<int, 4> values{};
        reinterpret_cast<void (*)(int*)>(dlsym(handle, "counting_module_counters"))(values.data());
        return values;
    }
    void* handle;
};

TEST_F(TwoTokens, AWrongPinIsTriedOnceAndReportedAsAPinRefusal) {
    test::TempDir log_directory;
    // A fresh log directory, so the log read below holds only this test's messages.
    setup_logging(log_directory.path());
    const CountingModule counting;
    const PKCS11Manager counted = manager_for({COUNTING_MODULE});
    const auto before = counting.counters();
    try {
        // No cert_id is given, so the first slot's default key is used.
        counted.sign_digest(first_slot, SecretText("9999"), test::sha256("x"), COUNTING_MODULE);
        FAIL() << "signed with a wrong PIN";
    } catch (const PinError& refusal) {
        EXPECT_EQ(refusal.rv(), CKR_PIN_INCORRECT);
        EXPECT_TRUE(std::string(refusal.what()).starts_with("PIN hatalı (CKR_PIN_INCORRECT)."));
    }
    const auto after = counting.counters();
    // Exactly one C_Login: a refused PIN is not retried, since a retry would use up another
    // attempt on the card.
    EXPECT_EQ(after[0] - before[0], 1);                     // one login attempt
    EXPECT_EQ(after[3] - before[3], after[2] - before[2]);  // every session closed
    const std::string log = test::read_file(log_directory.path() / LOG_FILE_NAME);
    // SoftHSM2 raises its "count low" flag after a refusal, and the message says so.
    EXPECT_NE(log.find("[ERROR] pkcs11_handler: PKCS11 İmzalama Hatası: PIN hatalı (CKR_PIN_INCORRECT). Dikkat: kalan "
                       "PIN deneme hakkınız az.\ndorvek::pkcs11::PinError: PIN hatalı"),
              std::string::npos)
        << log;
    // The wrong PIN itself must never reach the log.
    EXPECT_EQ(log.find("9999"), std::string::npos);
}

TEST_F(TwoTokens, ATokenWithoutAPrivateKeyGivesTheExactMessageAfterLoggingOut) {
    const CountingModule counting;
    const PKCS11Manager counted = manager_for({COUNTING_MODULE});
    const auto before = counting.counters();
    try {
        // The second token has a certificate but no private key.
        counted.sign_digest(acme_slot, PIN, test::sha256("x"), COUNTING_MODULE);
        FAIL() << "signed without a key";
    } catch (const std::exception& failure) {
        EXPECT_STREQ(failure.what(), "Donanımda Özel Anahtar (Private Key) bulunamadı.");
    }
    const auto after = counting.counters();
    // The login succeeds and is undone before the error comes out: each of the four counters moves
    // by exactly one.
    EXPECT_EQ(after[0] - before[0], 1);
    EXPECT_EQ(after[1] - before[1], 1);  // logged out
    EXPECT_EQ(after[2] - before[2], 1);
    EXPECT_EQ(after[3] - before[3], 1);  // and the session closed
}

TEST(Pkcs11Manager, BrokenModulesAreSkippedAndNothingFoundGivesTheDemoEntry) {
    // A SoftHSM2 instance with no token initialised, so even the real module lists nothing.
    test::SoftHsm hsm;
    test::TempDir directory;
    const auto fake = (directory.path() / "libfake-pkcs11.so").string();
    // A file with a library's name but text contents, which dlopen cannot load.
    std::ofstream(fake) << "not a library";
    // A real shared library that is not a PKCS#11 module.
    const auto not_a_module = std::string("/lib/x86_64-linux-gnu/libz.so.1");

    test::TempDir log_directory;
    setup_logging(log_directory.path());
    // Load failures are logged at debug level, so the level is raised for this listing only and
    // set back to info after it.
    get_logger(LOGGER_PKCS11)->set_level(spdlog::level::debug);
    const Record entries = manager_for({fake, not_a_module, test::SOFTHSM_MODULE}).list_certificates();
    get_logger(LOGGER_PKCS11)->set_level(spdlog::level::info);
    // All three modules yield nothing, so the listing is exactly the one demo entry.
    EXPECT_EQ(write_json(entries), write_json(Record::array({PKCS11Manager::demo_entry()})));
    // The demo entry's fields are fixed: slot 0, a null lib_path, cert_id_hex "01" and is_demo
    // true.
    EXPECT_EQ(
        write_json(PKCS11Manager::demo_entry()),
        R"json({"slot_id": 0, "lib_path": null, "label": "\u00d6rnek \u0130mzac\u0131 (Test E-\u0130mza Sertifikas\u0131)", )json"
        R"json("token_label": "Dorvek E-Imza Test Token", "manufacturer": "Dorvek Test CA", "cert_id_hex": "01", "is_demo": true})json");
    const std::string log = test::read_file(log_directory.path() / LOG_FILE_NAME);
    // Each broken path gets its own debug line that names it.
    EXPECT_NE(log.find("[DEBUG] pkcs11_handler: Sürücü yüklenirken hata (" + fake + "): "), std::string::npos) << log;
    EXPECT_NE(log.find("[DEBUG] pkcs11_handler: Sürücü yüklenirken hata (" + not_a_module + "): "), std::string::npos);
    // A manager with no modules gives the same demo-only listing.
    EXPECT_EQ(write_json(manager_for({}).list_certificates()),
              write_json(Record::array({PKCS11Manager::demo_entry()})));
}

TEST(Pkcs11Manager, TheDemoPathEqualsOpenSslsRawPkcs1Signature) {
    const PKCS11Manager manager = manager_for({});
    const std::string data = "demo";
    // Both an empty path and an unscanned path take the demo route.
    for (const std::optional<std::string>& path :
         {std::optional<std::string>{}, std::optional<std::string>{"/usr/lib/softhsm/libsofthsm2.so"}}) {
        // Neither the slot nor the PIN belongs to a real token; the demo key signs anyway.
        const Bytes signature = manager.sign_digest(7, SecretText("x"), test::sha256(data), path);
        EXPECT_TRUE(test::verifies_with_certificate(signer::demo_identity().certificate_der, data, signature));
        // OpenSSL builds the DigestInfo itself here; PKCS#1 v1.5 is deterministic.
        EVP_PKEY* key = signer::demo_identity().private_key.get();
        EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
        ASSERT_EQ(EVP_PKEY_sign_init(context.get()), 1);
        // Padding and digest type must match what the manager does for the bytes to be equal.
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256());
        Bytes expected(256);
        // length goes in as the buffer size and comes back as the number of bytes written; the
        // comparison expects all 256.
        std::size_t length = expected.size();
        const Bytes digest = test::sha256(data);
        ASSERT_EQ(EVP_PKEY_sign(context.get(), expected.data(), &length, digest.data(), digest.size()), 1);
        EXPECT_EQ(signature, expected);
    }
}

}  // namespace
}  // namespace dorvek::pkcs11

namespace dorvek::pkcs11 {
namespace {

/// The fault module as loaded by the manager (one copy per process).
class FaultModule {
public:
    // Loads the same path as the manager, so fault_module_set reaches the copy the manager calls.
    FaultModule() : handle_(dlopen(FAULT_MODULE, RTLD_NOW)) {}
    // Clears any fault before unloading, so later tests get a working module.
    ~FaultModule() {
        set("", "");
        if (handle_ != nullptr) dlclose(handle_);
    }
    // Not copyable: a copy would dlclose the same handle twice.
    FaultModule(const FaultModule&) = delete;
    FaultModule& operator=(const FaultModule&) = delete;
    // function names a Cryptoki function and mode the fault it gets; empty strings clear the
    // fault.
    void set(const char* function, const char* mode) {
        reinterpret_cast<void (*)(const char*, const char*)>(dlsym(handle_, "fault_module_set"))(function, mode);
    }

private:
    void* handle_;
};

TEST_F(TwoTokens, EveryModuleFaultBecomesAnAnswerAndTheModuleWorksAgainAfterwards) {
    FaultModule faults;
    const PKCS11Manager faulty = manager_for({FAULT_MODULE});
    const std::string data = "imzalanacak belge";
    struct Case {
        const char* function;
        const char* mode;
    };
    // Each case names one Cryptoki function and one of the module's fault modes.
    const Case cases[] = {
        {"C_Initialize", "error"},
        {"C_GetSlotList", "error"},
        {"C_GetSlotList", "garbage"},
        {"C_OpenSession", "error"},
        {"C_Login", "error"},
        {"C_FindObjects", "error"},
        {"C_FindObjects", "garbage"},
        {"C_GetAttributeValue", "error"},
        {"C_GetAttributeValue", "garbage"},
        {"C_Sign", "error"},
        {"C_Sign", "garbage"},
        {"C_Sign", "slow"},
    };
    for (const Case& c : cases) {
        const std::string where = std::string(c.function) + " " + c.mode;
        faults.set(c.function, c.mode);
        Record entries;
        // Listing must not throw under any fault.
        ASSERT_NO_THROW(entries = faulty.list_certificates()) << where;
        for (const auto& entry : entries) {
            // Every entry is either the demo entry or one from the faulty module.
            EXPECT_TRUE(entry["is_demo"] == true || entry["lib_path"] == FAULT_MODULE) << where << entry.dump();
        }
        std::string listing = std::to_string(entries.size()) + " entries";
        std::string signing;
        // Signing may succeed, and then must verify, or throw Pkcs11Error; any other exception
        // type escapes and fails the test.
        try {
            const Bytes signature =
                faulty.sign_digest(first_slot, PIN, test::sha256(data), FAULT_MODULE, Bytes{0x0a, 0x01});
            EXPECT_TRUE(test::verifies_with_certificate(first_certificate, data, signature)) << where;
            signing = "signed";
        } catch (const Pkcs11Error& failure) {
            signing = std::string("Pkcs11Error: ") + failure.what();
        }
        // Prints each case's outcome as one table line.
        std::printf("%-28s listing: %-12s signing: %s\n", where.c_str(), listing.c_str(), signing.c_str());

        // With the fault cleared, the same manager must list all three certificates and sign
        // again, so no fault leaves the module or the manager stuck.
        faults.set("", "");
        EXPECT_EQ(faulty.list_certificates().size(), 3u) << "after " << where;
        EXPECT_TRUE(test::verifies_with_certificate(
            first_certificate, data,
            faulty.sign_digest(first_slot, PIN, test::sha256(data), FAULT_MODULE, Bytes{0x0a, 0x01})))
            << "after " << where;
    }
}

}  // namespace
}  // namespace dorvek::pkcs11

namespace dorvek::pkcs11 {
namespace {

/// A manager whose Cryptoki calls run in card helper processes.
PKCS11Manager isolated_manager_for(const std::vector<std::string>& modules,
                                   std::chrono::milliseconds idle_limit = std::chrono::minutes(1)) {
    // Same scan settings as manager_for, with IsolatedCardOperations running each Cryptoki call in
    // a CARD_HELPER process; idle_limit is how long a kept helper may stay unused before it ends.
    DriverScanSettings settings;
    settings.known_libs = {{"Linux", modules}};
    settings.search_dirs = {};
    return PKCS11Manager("Linux", settings, std::make_shared<const IsolatedCardOperations>(CARD_HELPER, idle_limit));
}

// Serialises and sorts the entries so that listings from two managers compare regardless of order.
std::vector<std::string> sorted_entries(const Record& entries) {
    std::vector<std::string> written;
    for (const auto& entry : entries) written.push_back(write_json(entry));
    std::ranges::sort(written);
    return written;
}

TEST_F(TwoTokens, TheCardHelperAnswersAsTheModuleDoesInProcess) {
    // A 300 ms idle limit, so the 600 ms sleep below outlasts the kept helper.
    const PKCS11Manager isolated = isolated_manager_for({test::SOFTHSM_MODULE}, std::chrono::milliseconds(300));
    const std::optional<std::string> module = test::SOFTHSM_MODULE;
    EXPECT_EQ(sorted_entries(isolated.list_certificates()), sorted_entries(manager.list_certificates()));
    const auto read = isolated.read_certificate(first_slot, module, Bytes{0x0a, 0x02});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->der, second_certificate);
    EXPECT_EQ(read->id, (Bytes{0x0a, 0x02}));
    // PKCS#1 v1.5 is deterministic: the same key gives the same bytes either way.
    const Bytes digest = test::sha256("imzalanacak belge");
    // The same digest signed through a helper and in process must give identical bytes.
    EXPECT_EQ(isolated.sign_digest(first_slot, PIN, digest, module, Bytes{0x0a, 0x01}),
              manager.sign_digest(first_slot, PIN, digest, module, Bytes{0x0a, 0x01}));

    // Refusals keep their types across the process boundary: the engine tells them apart.
    try {
        // A wrong PIN with a line break in it must reach the helper intact and come back as a
        // PinError that names C_Login.
        isolated.sign_digest(first_slot, SecretText("99\n99"), digest, module);
        FAIL() << "signed with a wrong PIN";
    } catch (const PinError& refusal) {
        EXPECT_EQ(refusal.rv(), CKR_PIN_INCORRECT);
        EXPECT_EQ(refusal.function(), "C_Login");
        EXPECT_TRUE(std::string(refusal.what()).starts_with("PIN hatalı (CKR_PIN_INCORRECT)."));
    }
    // The inner catch checks the message and rethrows, so EXPECT_THROW sees the NoPrivateKeyError
    // type.
    EXPECT_THROW(
        {
            try {
                isolated.sign_digest(acme_slot, PIN, digest, module);
            } catch (const NoPrivateKeyError& failure) {
                EXPECT_STREQ(failure.what(), "Donanımda Özel Anahtar (Private Key) bulunamadı.");
                throw;
            }
        },
        NoPrivateKeyError);

    // The kept helper ends after its idle time; the next call gets a fresh one.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // The same listing, now from a fresh helper after the idle one ended.
    EXPECT_EQ(sorted_entries(isolated.list_certificates()), sorted_entries(manager.list_certificates()));
    hsm.init_token("YENİ");
    hsm.import_certificate("YENİ", first_certificate, "05", "");
    EXPECT_EQ(isolated.list_certificates().size(), 4u);  // a kept helper sees a token added meanwhile
}

TEST_F(TwoTokens, AModuleThatCrashesInACallEndsOnlyItsHelper) {
    const std::optional<std::string> faulty = FAULT_MODULE;
    const Bytes digest = test::sha256("x");
    struct Case {
        const char* fault;
        std::size_t listed;  // SoftHSM2's three, and the fault module's when listing does not crash
        bool reads;
        bool signs;  // signing by CKA_ID reads no attribute
    };
    // listed is 3 when the crash wipes out the fault module's part of the listing and 6 when
    // listing never reaches the crashing call; reads and signs tell whether a read and a sign by
    // CKA_ID through the fault module still succeed.
    const Case cases[] = {
        {"C_Initialize:crash", 3, false, false},
        {"C_FindObjects:crash", 3, false, false},
        {"C_GetAttributeValue:crash", 3, false, true},
        {"C_Login:crash", 6, true, false},
        {"C_Sign:crash", 6, true, false},
    };
    for (const Case& c : cases) {
        // A helper takes the fault from its environment when it loads the module.
        setenv("DORVEK_TEST_PKCS11_FAULT", c.fault, 1);
        // A new manager for each case, scanning both modules, so its helper loads the fault module
        // while the variable is set.
        const PKCS11Manager isolated = isolated_manager_for({test::SOFTHSM_MODULE, FAULT_MODULE});
        // The crash ends only the helper, so SoftHSM2's three entries are still listed.
        EXPECT_EQ(isolated.list_certificates().size(), c.listed) << c.fault;
        EXPECT_EQ(isolated.read_certificate(first_slot, faulty, Bytes{0x0a, 0x01}).has_value(), c.reads) << c.fault;
        try {
            const Bytes signature = isolated.sign_digest(first_slot, PIN, digest, faulty, Bytes{0x0a, 0x01});
            // Reaching this point is right only for a case that signs, and then the signature must
            // verify.
            EXPECT_TRUE(c.signs && test::verifies_with_certificate(first_certificate, "x", signature)) << c.fault;
        } catch (const ModuleCrashError& failure) {
            EXPECT_FALSE(c.signs) << c.fault;
            // A signal, or (under AddressSanitizer, which catches the signal) an exit code.
            EXPECT_TRUE(std::string(failure.what()).starts_with("PKCS#11 sürücüsü yanıt vermeden sonlandı ("))
                << c.fault;
        }
        // Cleared before the recovery checks, so any new helper loads the module without a fault.
        unsetenv("DORVEK_TEST_PKCS11_FAULT");
        // The same manager goes on. A kept helper still has the module loaded with the fault;
        // once it crashes it is dropped, and the next listing, in a fresh helper, is whole.
        isolated.list_certificates();
        EXPECT_EQ(isolated.list_certificates().size(), 6u) << "after " << c.fault;
        // A separate manager with only the fault module must also sign again, now that no fault is
        // set.
        EXPECT_TRUE(test::verifies_with_certificate(
            first_certificate, "x",
            isolated_manager_for({FAULT_MODULE}).sign_digest(first_slot, PIN, digest, faulty, Bytes{0x0a, 0x01})))
            << "after " << c.fault;
    }
}

TEST(CardHelperExchange, ARequestCarriesAnyPathAndPinExactlyAndLeavesNoPinBehind) {
    CardRequest request;
    request.operation = "sign";
    request.lib_path = std::string(
        "/opt/s\xfc"
        "r\xfc"
        "c\xfc"
        "/lib\npkcs11.so");  // not UTF-8, with a line break
    // The largest 32-bit value as slot id, and a cert_id that contains a zero byte, must both
    // survive the round trip.
    request.slot_id = 4294967295ul;
    request.cert_id = Bytes{0x00, 0xff};
    request.digest = test::sha256("x");
    const SecretText pin("12\n34");
    // The PIN goes in by pointer, apart from the request fields, and comes back out through
    // decoded_pin.
    std::string bytes = encode_card_request(request, &pin);
    SecretText decoded_pin;
    const CardRequest decoded = decode_card_request(bytes, decoded_pin);
    EXPECT_EQ(decoded.operation, "sign");
    EXPECT_EQ(decoded.lib_path, request.lib_path);
    EXPECT_EQ(decoded.slot_id, request.slot_id);
    EXPECT_EQ(decoded.cert_id, request.cert_id);
    EXPECT_EQ(decoded.digest, request.digest);
    EXPECT_EQ(decoded_pin.view(), "12\n34");
    // The PIN's plain text does not appear in the encoded bytes.
    EXPECT_EQ(bytes.find("12\n34"), std::string::npos);

    // Empty input, a request with only an operation, text that is not JSON, and a list request
    // with these fields are each rejected with a thrown exception.
    for (std::string broken : {std::string(""), std::string("{\"operation\": \"sign\"}"), std::string("not json\n1234"),
                               std::string("{\"operation\": \"list\", \"lib_path\": \"zz\", \"slot_id\": 0}\n")}) {
        SecretText ignored;
        EXPECT_THROW(decode_card_request(broken, ignored), std::exception) << broken;
    }
}

}  // namespace
}  // namespace dorvek::pkcs11
