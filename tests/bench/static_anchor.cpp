// The anchor of the static-file row of scripts/bench: RESTinio and nothing
// else, answering every GET with one file's bytes read into memory at start,
// on as many threads as velmo's server. It stops on SIGINT. Port 0 is one the
// system picks, told as velmo tells it: "Naslouchá na portu N."
//   static_anchor PORT FILE CONTENT_TYPE
#include <restinio/all.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: static_anchor PORT FILE CONTENT_TYPE\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const std::string type = argv[3];
  restinio::run(restinio::on_thread_pool(8)
                    .port(static_cast<std::uint16_t>(std::atoi(argv[1])))
                    .address("127.0.0.1")
                    .acceptor_post_bind_hook([](restinio::asio_ns::ip::tcp::acceptor& bound) {
                      std::cout << "Naslouchá na portu " << bound.local_endpoint().port() << "." << std::endl;
                    })
                    .request_handler([&](const restinio::request_handle_t& req) {
                      return req->create_response()
                          .append_header(restinio::http_field::content_type, type)
                          .set_body(bytes)
                          .done();
                    }));
}
