/*
 * Makes a throwaway certificate hierarchy on disk by running openssl and certutil through the
 * shell: a root, an intermediate CA below it, signer keys with certificates from the intermediate,
 * and an NSS database that trusts the root. The constructor's steps build on each other, since
 * each certificate needs its issuer's files and the shared extensions file. A command that fails
 * throws with its output. pki() shares one set across the process, and the destructor deletes the
 * folder.
 */
#include "support/TestPki.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mailsheet::testpki {
namespace {

// The name section stays empty because each request passes its subject with -subj; ca and signer
// are picked by name through -extensions.
constexpr const char* kExtensions = R"([req]
distinguished_name = name
[name]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
extendedKeyUsage = emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

void must(const std::string& command)
{
    std::string output;
    if (runShell(command, &output) != 0)
        throw std::runtime_error("test PKI: " + command + " failed:\n" + output);
}

// Paths go into the command unquoted, so they must hold no spaces or shell characters. A kind that
// matches none of the first three gets a P-384 key.
std::string keyCommand(const std::string& kind, const std::string& path)
{
    std::string options;
    if (kind == "rsa2048")
        options = "-algorithm RSA -pkeyopt rsa_keygen_bits:2048";
    else if (kind == "rsa1024")
        options = "-algorithm RSA -pkeyopt rsa_keygen_bits:1024";
    else if (kind == "ec256")
        options = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
    else
        options = "-algorithm EC -pkeyopt ec_paramgen_curve:P-384";
    return "openssl genpkey " + options + " -out " + path;
}

// A certificate for `key` with subject `name`, issued by the CA (cert, key)
// with the extensions of `section`.
void issue(const std::string& folder, const std::string& key, const std::string& name, const std::string& caCert,
           const std::string& caKey, const std::string& section, const std::string& out,
           const std::string& keyPassphrase = {})
{
    const std::string csr = out + ".csr";
    must("openssl req -new -key " + key + (keyPassphrase.empty() ? "" : " -passin pass:" + keyPassphrase)
         + " -config " + folder + "/extensions.cnf -subj '/O=Mailsheet Tests/CN=" + name + "' -out " + csr);
    // The serial comes from the name alone and stays below 1000000007, so certificates of one
    // issuer need different names.
    must("openssl x509 -req -in " + csr + " -CA " + caCert + " -CAkey " + caKey + " -set_serial "
         + std::to_string(std::hash<std::string>{}(name) % 1000000007) + " -days 3650 -sha256 -extfile " + folder
         + "/extensions.cnf -extensions " + section + " -out " + out);
}

} // namespace

// Returns the exit code, or -1 when the pipe could not be opened or the shell did not exit
// normally. The parentheses make 2>&1 cover a compound command as a whole: with "a; b" the errors
// of both are caught.
int runShell(const std::string& command, std::string* output)
{
    std::FILE* pipe = ::popen(("( " + command + " ) 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    std::size_t n;
    std::string text;
    // Read to the end before pclose, or a command still writing could be stopped by a broken pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (output)
        *output = std::move(text);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string makeTempFolder(const char* prefix)
{
    // mkdtemp replaces the six X in place, so it needs a writable string.
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void removeFolder(const std::string& folder)
{
    // The error_code overload reports failure without throwing, which matters because a destructor
    // calls this.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

Pki::Pki()
    : folder(makeTempFolder("mailsheet-pki"))
{
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(folder + "/extensions.cnf") << kExtensions;
    const std::string rootKey = folder + "/root.key";
    root = folder + "/root.pem";
    must(keyCommand("ec256", rootKey));
    must("openssl req -x509 -new -key " + rootKey + " -config " + folder + "/extensions.cnf -extensions ca"
         " -subj '/O=Mailsheet Tests/CN=Mailsheet Test Root' -days 3650 -sha256 -set_serial 1 -out " + root);
    const std::string intermediateKey = folder + "/intermediate.key";
    intermediate = folder + "/intermediate.pem";
    must(keyCommand("rsa2048", intermediateKey));
    issue(folder, intermediateKey, "Mailsheet Test Issuing CA", root, rootKey, "ca", intermediate);

    // For "ec256" this gives ec256.key and ec256.pem in the folder, with the subject "Mailsheet
    // Test Signer ec256".
    const auto signing = [&](const std::string& kind) {
        Signing s{folder + "/" + kind + ".key", folder + "/" + kind + ".pem"};
        must(keyCommand(kind, s.key));
        issue(folder, s.key, "Mailsheet Test Signer " + kind, intermediate, intermediateKey, "signer", s.certificate);
        return s;
    };
    rsa2048 = signing("rsa2048");
    ec256 = signing("ec256");
    rsa1024 = signing("rsa1024");
    ec384 = signing("ec384");
    rsaWithPassphrase = {folder + "/passphrase.key", folder + "/passphrase.pem"};
    // This key is stored encrypted, so issue needs the passphrase to sign the request with it.
    must("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes256 -pass pass:secret -out "
         + rsaWithPassphrase.key);
    issue(folder, rsaWithPassphrase.key, "Mailsheet Test Signer with passphrase", intermediate, intermediateKey, "signer",
          rsaWithPassphrase.certificate, "secret");
    for (const Signing* s : {&rsa2048, &ec256, &rsa1024, &ec384, &rsaWithPassphrase})
        ::chmod(s->key.c_str(), 0600);

    const std::string nss = folder + "/nss";
    // The directory must exist before certutil can create a database in it.
    std::filesystem::create_directory(nss);
    nssDatabase = "sql:" + nss;
    must("certutil -N -d " + nssDatabase + " --empty-password");
    // Only the root is imported; a signer's chain reaches it through the intermediate, which has
    // to come from elsewhere.
    must("certutil -A -d " + nssDatabase + " -n 'Mailsheet Test Root' -t 'CT,C,C' -i " + root);
}

Pki::~Pki() { removeFolder(folder); }

const Pki& pki()
{
    // Made on the first call; if the constructor throws, the next call tries again. The folder
    // goes at normal program exit.
    static const std::unique_ptr<const Pki> made = std::make_unique<const Pki>();
    return *made;
}

} // namespace mailsheet::testpki
