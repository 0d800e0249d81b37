#pragma once

#include <string>

namespace mailsheet::testpki {

// A key (PEM, private to its owner) and its certificate.
struct Signing {
    std::string key;
    std::string certificate;
};

// A small public-key infrastructure made by the openssl command in a folder
// of its own under /tmp: a root CA, an intermediate CA below it (the chain a
// signature carries), signing certificates below that for keys of every kind
// the tests need, and an NSS database (certutil) that trusts the root alone,
// as a reader's would.
struct Pki {
    Pki();
    ~Pki();
    Pki(const Pki&) = delete;
    Pki& operator=(const Pki&) = delete;

    std::string folder;
    std::string root;         // the root CA's certificate
    std::string intermediate; // the intermediate CA's certificate: the chain
    Signing rsa2048, ec256;   // what may sign
    Signing rsa1024, ec384;   // keys the signer refuses
    Signing rsaWithPassphrase; // a key file with a passphrase ("secret")
    std::string nssDatabase;  // "sql:FOLDER", for pdfsig -nssdir
};

// Made once per test program, on first use, and removed at its end. Throws
// std::runtime_error with openssl's or certutil's output when a step fails.
const Pki& pki();

// A folder of its own under /tmp, removed with everything in it.
std::string makeTempFolder(const char* prefix);
void removeFolder(const std::string& folder);

// A shell command's exit status (0 for success, -1 when it did not exit),
// its standard output and error kept in `output`.
int runShell(const std::string& command, std::string* output = nullptr);

} // namespace mailsheet::testpki
