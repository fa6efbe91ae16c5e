// A TLS server on 127.0.0.1 that presents a self-signed certificate made at
// start (an EC P-256 key, CN "127.0.0.1"). It accepts connections, runs the
// handshake and, when one completes, answers any request with a 200 reply;
// it counts the handshakes that completed, so a test can tell that a client
// refused the certificate.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

// Builds the key, certificate, TLS context and listening socket in the constructor, then starts a
// single thread that serves one connection at a time until m_stop is set. The thread starts last
// because it reads the context and the socket. From then on the two sides talk through the atomics
// handshakes and m_stop, while port stays as the constructor left it. The destructor joins the
// thread before it closes or frees what the loop uses.
class LoopbackTlsServer {
public:
    LoopbackTlsServer()
    {
        m_key = EVP_EC_gen("P-256");
        m_cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(m_cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(m_cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(m_cert), 3600);
        X509_set_pubkey(m_cert, m_key);
        X509_NAME* name = X509_get_subject_name(m_cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // The issuer is the subject itself, and the key signs its own certificate. Signing comes
        // last because the signature covers the fields set above.
        X509_set_issuer_name(m_cert, name);
        X509_sign(m_cert, m_key, EVP_sha256());

        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_ctx, m_cert);
        SSL_CTX_use_PrivateKey(m_ctx, m_key);

        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address leaves the port at zero, so the kernel picks a free one and getsockname
        // reads it back for Url.
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listen, 16);
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Loop(); });
    }

    ~LoopbackTlsServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_listen);
        SSL_CTX_free(m_ctx);
        X509_free(m_cert);
        EVP_PKEY_free(m_key);
    }

    std::string Url(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(port) + path;
    }

    int port = 0;
    std::atomic<int> handshakes{0};

private:
    void Loop()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 20 ms timeout lets an idle loop look at m_stop again, so the destructor's join
            // does not wait for a client to connect.
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            SSL* ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                ++handshakes;
                char request[4096];
                SSL_read(ssl, request, sizeof request);
                const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
                // The length leaves out the literal's closing zero byte; the body is the six bytes
                // that Content-Length announces.
                SSL_write(ssl, reply, sizeof reply - 1);
                SSL_shutdown(ssl);
            }
            ERR_clear_error();
            SSL_free(ssl);
            close(fd);
        }
    }

    EVP_PKEY* m_key = nullptr;
    X509* m_cert = nullptr;
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
