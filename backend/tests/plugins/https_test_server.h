// A throw-away HTTPS server for the updater's tests: a self-signed
// certificate for 127.0.0.1 made with the openssl tool, and python3's
// http.server serving a folder over TLS (and, under a few paths, slowly)
// as a child process. Both tools come from the system; without them the
// tests that need the server are skipped.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace penmoor::testing {

// Runs the shell's `command -v` with all output discarded, so this is true only when the program
// is found on PATH.
inline bool have_program(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class HttpsTestServer {
 public:
  // Serves `root`; the certificate and key go to `cert_dir`.
  HttpsTestServer(const std::filesystem::path& root, const std::filesystem::path& cert_dir) {
    // The certificate path is kept for ca_file; the key path is needed only until the child
    // starts.
    cert_ = (cert_dir / "cert.pem").string();
    const std::string key = (cert_dir / "key.pem").string();
    const std::string make_cert =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert_ + "' >/dev/null 2>&1";
    // On any early return pid_ stays -1 and port_ 0, so running() is false and the destructor does
    // nothing.
    if (std::system(make_cert.c_str()) != 0) return;

    // The pipe carries the child's stdout, where the script prints its port as the first line.
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    // In the child, stdout goes to the pipe and stderr to /dev/null, then python3 replaces the
    // process with root, cert and key as script arguments; _exit(127) runs only if exec fails and
    // skips the parent's exit handlers.
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, STDERR_FILENO);
      execlp("python3", "python3", "-c", kScript, root.c_str(), cert_.c_str(), key.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // Closing the parent's write end lets read see end-of-file if the child dies before printing.
    close(out[1]);
    if (pid_ < 0) {
      close(out[0]);
      return;
    }
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // atoi gives 0 for an empty or non-numeric line, leaving running() false; "43817\n" gives port
    // 43817.
    port_ = std::atoi(line.c_str());
  }

  // SIGTERM then waitpid, so the child is reaped and no server outlives the test.
  ~HttpsTestServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  // Copying is deleted because two objects would both kill and wait on the same child.
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  bool running() const { return port_ > 0; }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The self-signed certificate, to be trusted as the only CA.
  const std::string& ca_file() const { return cert_; }

 private:
  // Binds port 0 so the OS picks a free port, prints it, then serves root over TLS on a threaded
  // server whose daemon threads do not hold the process open while slow responses run.
  static constexpr const char* kScript = R"PY(
import functools, http.server, os, ssl, sys, time
root, cert, key = sys.argv[1:4]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    # /trickle/F: F at 2 bytes a second; /endless: 16 KiB every 0.1 s of a
    # 1 GiB body; /held/F: the first half of F, then the rest once a file
    # "release" exists in the served folder. Each gives up after 20 s.
    def do_GET(self):
        for prefix in ("/trickle/", "/held/", "/endless"):
            if self.path.startswith(prefix):
                try:
                    self.send_slowly(prefix, self.path[len(prefix):])
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass
                return
        super().do_GET()

    def send_slowly(self, how, name):
        body = b"" if how == "/endless" else open(os.path.join(root, name), "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(1 << 30 if how == "/endless" else len(body)))
        self.end_headers()
        end = time.monotonic() + 20
        if how == "/trickle/":
            for i in range(0, len(body), 2):
                if time.monotonic() > end:
                    return
                self.wfile.write(body[i:i + 2])
                self.wfile.flush()
                time.sleep(1)
        elif how == "/held/":
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            while not os.path.exists(os.path.join(root, "release")):
                if time.monotonic() > end:
                    return
                time.sleep(0.02)
            self.wfile.write(body[len(body) // 2:])
        else:
            while time.monotonic() < end:
                self.wfile.write(b"#" * 16384)
                self.wfile.flush()
                time.sleep(0.1)
http.server.ThreadingHTTPServer.daemon_threads = True
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=root))
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

  // Stays -1 unless fork ran; port_ stays 0 until the port line is read.
  pid_t pid_ = -1;
  int port_ = 0;
  std::string cert_;
};

}  // namespace penmoor::testing
