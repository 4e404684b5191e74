/*
 * Runs the local test HTTPS server. The constructor makes keys and certificates, writes the
 * authority clients should trust into a temporary folder, sets up a TLS context, binds a loopback
 * listener on a kernel-chosen port and then starts a thread. That thread's Serve loop accepts one
 * connection at a time. ServeOne does the handshake (skipped when plain), reads and parses the
 * request, records it under a mutex and hands it to the handler through a TlsTestConnection. The
 * shared stopping_ flag ends the loop and cuts handler writes short, and the destructor joins the
 * thread before freeing the socket and context.
 */
#include "tls_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Every setup failure throws, so a failed constructor reports the step that went wrong.
void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TLS test server: ") + what);
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Require(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by `issuerKey` under `issuer` (itself when
// null); an authority when `hosts` is empty.
X509* MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                      const std::vector<std::string>& hosts, long serial) {
  X509* cert = X509_new();
  // Version value 2 is X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Back-dating by an hour lets a client whose clock is slightly behind accept the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                             0);
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  // Both key identifiers are worked out through a context that has `signer` as issuer, and for an
  // authority made here `signer` is the certificate itself.
  AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
  // Empty hosts marks an authority: CA true, and allowed to sign certificates and revocation
  // lists.
  if (hosts.empty()) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    std::string alt;
    for (const std::string& h : hosts) {
      in_addr address;
      alt += (alt.empty() ? "" : ",") + std::string(inet_pton(AF_INET, h.c_str(), &address) == 1 ? "IP:" : "DNS:") + h;
    }
    AddExtension(cert, signer, NID_subject_alt_name, alt);
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
  }
  // The chain only verifies when issuerKey belongs to `signer`.
  Require(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "signing");
  return cert;
}

void WritePem(const fs::path& file, X509* cert) {
  FILE* f = std::fopen(file.c_str(), "w");
  Require(f != nullptr, "CA file");
  PEM_write_X509(f, cert);
  std::fclose(f);
}

// A null ssl selects plain recv on fd, so the readers below serve both modes.
int ReadSome(SSL* ssl, int fd, char* buffer, int size) {
  return ssl ? SSL_read(ssl, buffer, size) : static_cast<int>(recv(fd, buffer, static_cast<size_t>(size), 0));
}

// Reads the request head up to the blank line, at most 64 KiB, and whatever
// of the body came with it.
bool ReadRequestHead(SSL* ssl, int fd, std::string& head, std::string& rest) {
  char buffer[4096];
  size_t end;
  // The terminator is checked before each read, so a head that is already complete needs no
  // further read.
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    // The size check comes before the append, so head can pass 65536 by up to one 4096-byte read
    // before the request is dropped.
    if (head.size() > 65536) return false;
    int n = ReadSome(ssl, fd, buffer, sizeof buffer);
    // Zero or less means the peer closed, the 60 s timeout hit, or TLS failed, and any of these
    // drops the request.
    if (n <= 0) return false;
    head.append(buffer, static_cast<size_t>(n));
  }
  // Bytes after the blank line belong to the body. If the terminator starts at 96, head keeps
  // bytes 0 to 99 and the rest is passed on.
  rest = head.substr(end + 4);
  head.resize(end + 4);
  return true;
}

void ReadBody(SSL* ssl, int fd, TlsTestRequest& request, std::string rest) {
  const long length = std::strtol(request.Header("Content-Length").c_str(), nullptr, 10);
  // A missing or unparsable header gives strtol 0, so that case, like zero or over 4 MiB, leaves
  // body empty.
  if (length <= 0 || length > (4L << 20)) return;
  char buffer[4096];
  while (rest.size() < static_cast<size_t>(length)) {
    int n = ReadSome(ssl, fd, buffer, sizeof buffer);
    // A failed read ends early, and body then holds only what arrived.
    if (n <= 0) break;
    rest.append(buffer, static_cast<size_t>(n));
  }
  // Bytes beyond Content-Length are dropped.
  request.body = rest.substr(0, static_cast<size_t>(length));
}

TlsTestRequest ParseRequest(const std::string& head) {
  TlsTestRequest request;
  size_t lineEnd = head.find("\r\n");
  std::string first = head.substr(0, lineEnd);
  size_t a = first.find(' ');
  // The target is the text between the first two spaces. For "GET /a HTTP/1.1", a is 3, b is 6 and
  // the target is "/a".
  size_t b = first.find(' ', a + 1);
  request.method = first.substr(0, a);
  request.target = first.substr(a + 1, b - a - 1);
  size_t pos = lineEnd + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    // An empty line (end == pos) is the blank line that closes the head.
    if (end == pos || end == std::string::npos) break;
    request.header_lines.push_back(head.substr(pos, end - pos));
    pos = end + 2;
  }
  request.host = request.Header("Host");
  return request;
}

}  // namespace

std::string TlsTestRequest::Header(std::string_view name) const {
  for (const std::string& line : header_lines) {
    size_t colon = line.find(':');
    // Only a line whose colon sits exactly at the name's length can match, which also rejects
    // longer names that share a prefix.
    if (colon != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < colon; ++i) {
      if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
        same = false;
    }
    if (!same) continue;
    // Spaces after the colon are skipped, but trailing whitespace stays in the value.
    size_t value = line.find_first_not_of(' ', colon + 1);
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "";
}

bool TlsTestConnection::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // Checking before each chunk lets a long answer stop as soon as the server shuts down.
    if (stopping_) return false;
    int n = ssl_ ? SSL_write(static_cast<SSL*>(ssl_), bytes.data(), static_cast<int>(bytes.size()))
                 : static_cast<int>(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    if (n <= 0) return false;
    // Partial writes are resumed from where they stopped.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void TlsTestConnection::Pause(std::chrono::milliseconds duration) {
  Clock::time_point end = Clock::now() + duration;
  while (!stopping_ && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TlsTestServer::TlsTestServer(Options options, Handler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
  // Ignoring SIGPIPE process-wide keeps an SSL_write to a vanished client from killing the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  std::string pattern = (fs::temp_directory_path() / "qxv_tls_XXXXXX").string();
  Require(mkdtemp(pattern.data()) != nullptr, "temporary folder");
  folder_ = pattern;

  EVP_PKEY* caKey = EVP_EC_gen("P-256");
  EVP_PKEY* rogueKey = EVP_EC_gen("P-256");
  EVP_PKEY* serverKey = EVP_EC_gen("P-256");
  Require(caKey && rogueKey && serverKey, "keys");
  X509* ca = MakeCertificate(caKey, "qxv test authority", nullptr, caKey, {}, 1);
  // The rogue authority has the same name and serial as the real one, so only its key tells them
  // apart.
  X509* rogue = MakeCertificate(rogueKey, "qxv test authority", nullptr, rogueKey, {}, 1);
  X509* signer = options_.rogue_certificate ? rogue : ca;
  EVP_PKEY* signerKey = options_.rogue_certificate ? rogueKey : caKey;
  // options_.hosts must not be empty: its first entry names the certificate.
  X509* server = options_.self_signed
                     ? MakeCertificate(serverKey, options_.hosts.front().c_str(), nullptr, serverKey, options_.hosts, 2)
                     : MakeCertificate(serverKey, options_.hosts.front().c_str(), signer, signerKey, options_.hosts, 2);
  // With self_signed, the file clients trust is the server certificate itself.
  WritePem(folder_ / "ca.pem", options_.self_signed ? server : ca);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  Require(ctx != nullptr, "context");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  Require(SSL_CTX_use_certificate(ctx, server) == 1, "certificate");
  Require(SSL_CTX_use_PrivateKey(ctx, serverKey) == 1, "key");
  // The context takes its own references to the certificate and key, so the local ones can be
  // freed below.
  ctx_ = ctx;
  X509_free(ca);
  X509_free(rogue);
  X509_free(server);
  EVP_PKEY_free(caKey);
  EVP_PKEY_free(rogueKey);
  EVP_PKEY_free(serverKey);

  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Require(listen_fd_ >= 0, "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Require(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  Require(listen(listen_fd_, 16) == 0, "listen");
  socklen_t len = sizeof addr;
  // Binding to port 0 let the kernel pick a free port, and getsockname reads it back.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts last, once the socket, context and port are all set.
  thread_ = std::thread([this] { Serve(); });
}

TlsTestServer::~TlsTestServer() {
  // Setting stopping_ ends Serve within one 20 ms poll and cuts short handler writes and pauses.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

std::vector<std::string> TlsTestServer::ConnectToRows() const {
  std::vector<std::string> rows;
  for (const std::string& host : options_.hosts) rows.push_back(host + ":443:127.0.0.1:" + std::to_string(port_));
  return rows;
}

std::vector<TlsTestRequest> TlsTestServer::requests() const {
  // The copy is taken under the lock because the server thread appends concurrently.
  std::lock_guard<std::mutex> lock(requests_mutex_);
  return requests_;
}

std::string TlsTestServer::Answer(int status, std::string_view body, std::string_view extraHeaders) {
  // Answer(200, "ok") gives "HTTP/1.1 200 Test\r\nContent-Length: 2\r\nConnection:
  // close\r\n\r\nok". Each line in extraHeaders must end with \r\n.
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " Test\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n";
  answer += extraHeaders;
  answer += "\r\n";
  answer += body;
  return answer;
}

void TlsTestServer::Serve() {
  Clock::time_point end = Clock::now() + options_.lifetime;
  while (!stopping_ && Clock::now() < end) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 20 ms timeout bounds how late a stop or the end of the lifetime is noticed.
    if (poll(&p, 1, 20) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are served one after another, so a slow handler delays the next client.
    ServeOne(fd);
    close(fd);
  }
  // This also marks the server stopped when its lifetime ran out, so later writes and pauses see
  // it.
  stopping_ = true;
}

void TlsTestServer::ServeOne(int fd) {
  // A client that stalls cannot hold the server longer than this; a slow one
  // on a busy machine is still served.
  timeval limit{60, 0};
  // These timeouts bound every blocking read and write on this connection, including the
  // handshake.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  SSL* ssl = nullptr;
  if (!options_.plain) {
    ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
  }
  std::string head;
  std::string rest;
  // A failed handshake or an unreadable head records nothing and skips the handler.
  if ((!ssl || SSL_accept(ssl) == 1) && ReadRequestHead(ssl, fd, head, rest)) {
    TlsTestRequest request = ParseRequest(head);
    ReadBody(ssl, fd, request, std::move(rest));
    {
      std::lock_guard<std::mutex> lock(requests_mutex_);
      requests_.push_back(request);
    }
    // The handler writes the whole raw answer. The connection only borrows ssl and fd, which are
    // freed and closed here and in Serve.
    TlsTestConnection connection(ssl, fd, stopping_);
    handler_(request, connection);
    // Sends the TLS close notice before the socket is closed.
    if (ssl) SSL_shutdown(ssl);
  }
  if (ssl) SSL_free(ssl);
  // Clears the thread's OpenSSL error queue so one connection's failures do not carry over to the
  // next.
  ERR_clear_error();
}
