// Client::Authorized against curl's Basic and Digest, and Digest requests written by hand to
// replay a nonce count, use an expired or unknown nonce, or pass HA1 digests from the lookup.
#include <veskan/Client.h>
#include <veskan/Server.h>

#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <map>
#include <string>

namespace Veskan {
namespace {

using Testing::RawConnection;

// The engine keeps a connection open only when the request asks for it.
const std::string kKeepAlive = "Connection: keep-alive\r\n";

std::string Hex(const EVP_MD* algorithm, const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, algorithm, nullptr);
  std::string hex;
  for (unsigned int index = 0; index < length; ++index) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[digest[index] >> 4];
    hex += digits[digest[index] & 15];
  }
  return hex;
}

// The value of `name` in the first challenge of a 401 that names `algorithm`.
std::string ChallengeValue(const std::string& response, const std::string& algorithm,
                           const std::string& name) {
  std::size_t at = response.find("algorithm=" + algorithm + ",");
  std::size_t line = response.rfind("WWW-Authenticate:", at);
  std::size_t lineEnd = response.find("\r\n", at);
  std::size_t value = response.find(name + "=\"", line);
  if (at == std::string::npos || value == std::string::npos || value > lineEnd) return "";
  value += name.size() + 2;
  return response.substr(value, response.find('"', value) - value);
}

class AuthorizationTest : public Testing::ServerFixture {
 protected:
  void SetUp() override {
    // /guest/ checks the one user of the second form, anything else the server's lookup.
    handler_ = [](const std::shared_ptr<Client>& client, const std::shared_ptr<Message>& message,
                  bool&) {
      if (message->Url->Path.startsWith(StringBuffer(u"/guest/"))) {
        const bool accepted = client->Authorized(message, u"guest", u"lesson", false);
        auto lock = message->Lock();
        message->StatusCode = accepted ? 200 : 403;
        return;
      }
      if (!client->Authorized(message)) return;
      auto lock = message->Lock();
      message->StatusCode = 200;
    };
    StartServer();
    server_->SetAuthorization(
        u"quiz \"room\"", [](const StringBuffer& user, Server::Credential& credential) {
          if (user == StringBuffer(u"teacher")) {
            credential.Password = u"s3cret";
            return true;
          }
          if (user == StringBuffer(u"hashed")) {  // only the digests are kept
            credential.DigestMD5 = Hex(EVP_md5(), "hashed:quiz \"room\":pa55");
            credential.DigestSHA256 = Hex(EVP_sha256(), "hashed:quiz \"room\":pa55");
            return true;
          }
          return false;
        });
  }

  std::string Curl(const std::string& options, const std::string& target = "/private/q?x=1") {
    return Testing::RunCommand("curl -s -o /dev/null -w '%{http_code}' " + options +
                               " 'http://127.0.0.1:" + std::to_string(port_) + target + "'");
  }

  // A Digest request for /private/a with the given nonce, count and algorithm.
  std::string DigestRequest(const std::string& user, const std::string& password,
                            const std::string& algorithm, const std::string& nonce,
                            const std::string& count) {
    const EVP_MD* hash = algorithm == "MD5" ? EVP_md5() : EVP_sha256();
    const std::string target = "/private/a";
    const std::string ha1 = Hex(hash, user + ":quiz \"room\":" + password);
    const std::string response =
        Hex(hash, ha1 + ":" + nonce + ":" + count + ":c0ffee:auth:" + Hex(hash, "GET:" + target));
    return Testing::Get(target, "Authorization: Digest username=\"" + user +
                                    "\", realm=\"quiz \\\"room\\\"\", nonce=\"" + nonce +
                                    "\", uri=\"" + target + "\", qop=auth, nc=" + count +
                                    ", cnonce=\"c0ffee\", algorithm=" + algorithm +
                                    ", response=\"" + response + "\"\r\n" + kKeepAlive);
  }
};

TEST_F(AuthorizationTest, CurlsBasicAndDigestWithRightAndWrongPasswords) {
  EXPECT_EQ(Curl(""), "401");
  EXPECT_EQ(Curl("--basic -u teacher:s3cret"), "200");
  EXPECT_EQ(Curl("--basic -u teacher:wrong"), "401");
  EXPECT_EQ(Curl("--basic -u pupil:s3cret"), "401");
  EXPECT_EQ(Curl("--digest -u teacher:s3cret"), "200");
  EXPECT_EQ(Curl("--digest -u teacher:wrong"), "401");
  EXPECT_EQ(Curl("--digest -u hashed:pa55"), "200");
  EXPECT_EQ(Curl("--basic -u hashed:pa55"), "401") << "Basic needs the password itself";
  // "teacher:s3cret" in Base64, as given and with a character the decoder would skip.
  EXPECT_EQ(Curl("-H 'Authorization: Basic dGVhY2hlcjpzM2NyZXQ='"), "200");
  EXPECT_EQ(Curl("-H 'Authorization: Basic dGVhY2hl~cjpzM2NyZXQ='"), "401");
}

TEST_F(AuthorizationTest, ARefusalChallengesEverySchemeAndDigestCountsCannotBeReplayed) {
  RawConnection connection(port_);
  ASSERT_TRUE(connection.Send(Testing::Get("/private/a", kKeepAlive)));
  const std::string refused = connection.ReadResponse();
  ASSERT_EQ(refused.rfind("HTTP/1.1 401", 0), 0u) << refused;
  EXPECT_NE(refused.find("WWW-Authenticate: Basic realm=\"quiz \\\"room\\\"\""), std::string::npos);
  for (const std::string algorithm : {"MD5", "SHA-256"}) {
    SCOPED_TRACE(algorithm);
    const std::string nonce = ChallengeValue(refused, algorithm, "nonce");
    ASSERT_EQ(nonce.size(), 32u) << refused;
    for (const auto& [count, status] :
         std::map<std::string, std::string>{{"00000001", "200"}, {"00000002", "200"}}) {
      ASSERT_TRUE(connection.Send(DigestRequest("teacher", "s3cret", algorithm, nonce, count)));
      EXPECT_EQ(connection.ReadResponse().substr(9, 3), status) << count;
    }
    // A count already used, and a lower one, are replays.
    for (const std::string count : {"00000002", "00000001"}) {
      ASSERT_TRUE(connection.Send(DigestRequest("teacher", "s3cret", algorithm, nonce, count)));
      EXPECT_EQ(connection.ReadResponse().substr(9, 3), "401") << count;
    }
    ASSERT_TRUE(connection.Send(DigestRequest("teacher", "wrong", algorithm, nonce, "00000003")));
    EXPECT_EQ(connection.ReadResponse().substr(9, 3), "401");
  }
  // A nonce this server never issued, with the right password: asked again as stale.
  ASSERT_TRUE(connection.Send(
      DigestRequest("teacher", "s3cret", "MD5", "00112233445566778899aabbccddeeff", "00000001")));
  const std::string stale = connection.ReadResponse();
  EXPECT_EQ(stale.substr(9, 3), "401");
  EXPECT_NE(stale.find("stale=true"), std::string::npos) << stale;
  EXPECT_EQ(stale.find("s3cret"), std::string::npos);
}

// The second form checks one given user instead of the lookup.
TEST_F(AuthorizationTest, TheSecondFormChecksTheGivenUserOnly) {
  EXPECT_EQ(Curl("--basic -u guest:lesson", "/guest/"), "200");
  EXPECT_EQ(Curl("--digest -u guest:lesson", "/guest/"), "403") << "no challenge was asked for";
  EXPECT_EQ(Curl("--basic -u teacher:s3cret", "/guest/"), "403");
}

}  // namespace
}  // namespace Veskan
