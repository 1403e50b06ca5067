/*
 * Exercises the SOAP client from building an envelope to reading the answer back. The envelope is
 * first checked as plain text; then a small HTTP server on loopback records what postAction sends
 * and returns whatever status and body the test has set. Failures are provoked through that
 * server, through a port that refuses connections and through a socket that accepts no one. A test
 * sets the answer before it posts and reads the recorded request afterwards.
 */
#include "playback/upnp/stack/UPnPSoapActionPoster.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// A control URL on loopback that records the request and answers with a canned body.
class SoapEndpoint {
 public:
  // The handler is registered and the port bound before the thread starts, so url() is valid as
  // soon as the constructor returns. listen_after_bind blocks while serving, hence the separate
  // thread.
  SoapEndpoint() {
    server_.Post("/ctl", [this](const httplib::Request& request, httplib::Response& response) {
      // The handler runs on a server thread while the test calls answer(), soapAction() and body()
      // from its own, so the canned answer and the recorded request share this mutex.
      std::lock_guard lock(mutex_);
      soapAction_ = request.get_header_value("SOAPACTION");
      body_ = request.body;
      response.status = status_;
      response.set_content(answer_, "text/xml");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // The join must come before the members are destroyed: the handler uses them, and destroying a
  // std::thread that is still joinable terminates the process.
  ~SoapEndpoint() {
    server_.stop();
    thread_.join();
  }
  // The answer stays in force for later requests until it is replaced.
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    answer_ = std::move(body);
  }
  // Needs no lock, because port_ is written only in the constructor.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ctl"; }
  std::string soapAction() {
    std::lock_guard lock(mutex_);
    return soapAction_;
  }
  std::string body() {
    std::lock_guard lock(mutex_);
    return body_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int status_ = 200;
  std::string answer_;
  std::string soapAction_;
  std::string body_;
};

// The flag after each name marks an input; outputs carry false, as in the GetPositionInfo action
// below. The list order is the order expected in the envelope.
UPnPStackAction setURIAction() {
  return {"SetAVTransportURI",
          {{"InstanceID", true, ""}, {"CurrentURI", true, ""}, {"CurrentURIMetaData", true, ""}}};
}

}  // namespace

TEST(UPnPSoapActionPosterTest, SendsInputsInSCPDOrderEscaped) {
  // Deliberately unlike the action: another order, one name the action does not know, and no
  // CurrentURIMetaData.
  platform::Dictionary arguments{{"CurrentURI", "http://10.0.0.2/r/Tom & Jerry.flac"},
                                 {"InstanceID", "0"},
                                 {"NotAnArgument", "x"}};
  const std::string envelope =
      UPnPSoapActionPoster::envelope("urn:schemas-upnp-org:service:AVTransport:1", setURIAction(), arguments);
  const size_t instance = envelope.find("<InstanceID>0</InstanceID>");
  const size_t uri = envelope.find("<CurrentURI>http://10.0.0.2/r/Tom &amp; Jerry.flac</CurrentURI>");
  // An input without a value is still sent, as an empty element, rather than left out.
  const size_t metadata = envelope.find("<CurrentURIMetaData></CurrentURIMetaData>");
  ASSERT_NE(instance, std::string::npos) << envelope;
  ASSERT_NE(uri, std::string::npos) << envelope;
  ASSERT_NE(metadata, std::string::npos) << envelope;
  // Comparing the found positions proves the order: InstanceID comes before CurrentURI although
  // the dictionary was written the other way round.
  EXPECT_LT(instance, uri);
  EXPECT_LT(uri, metadata);
  EXPECT_EQ(envelope.find("NotAnArgument"), std::string::npos);
  EXPECT_NE(envelope.find("<u:SetAVTransportURI xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"),
            std::string::npos);
}

TEST(UPnPSoapActionPosterTest, PostsAndReadsEveryArgumentBack) {
  SoapEndpoint endpoint;
  endpoint.answer(200, R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>
<u:GetPositionInfoResponse xmlns:u="urn:schemas-upnp-org:service:AVTransport:1">
<Track>1</Track><RelTime>0:00:07</RelTime></u:GetPositionInfoResponse></s:Body></s:Envelope>)");
  UPnPStackService service{"urn:schemas-upnp-org:service:AVTransport:1", "id", "", endpoint.url(), "", {}, {}};
  UPnPStackAction action{"GetPositionInfo",
                         {{"InstanceID", true, ""}, {"Track", false, ""}, {"RelTime", false, ""}, {"TrackURI", false, ""}}};
  UPnPSoapActionPoster poster;
  platform::Dictionary arguments{{"InstanceID", "0"}};
  platform::Error error;
  ASSERT_TRUE(poster.postAction(service, action, arguments, &error)) << error.description;
  EXPECT_EQ(endpoint.soapAction(), "\"urn:schemas-upnp-org:service:AVTransport:1#GetPositionInfo\"");
  EXPECT_NE(endpoint.body().find("<InstanceID>0</InstanceID>"), std::string::npos);
  // The dictionary serves both ways: the input stays and the outputs are added. The answer holds
  // no TrackURI, yet the key appears with an empty value, so a caller finds each declared output.
  EXPECT_EQ(arguments, (platform::Dictionary{{"InstanceID", "0"}, {"Track", "1"}, {"RelTime", "0:00:07"}, {"TrackURI", ""}}));

  // A fault, an error status without a SOAP body, and a closed poster all fail.
  endpoint.answer(500, R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault>
<detail><UPnPError><errorCode>718</errorCode><errorDescription>Invalid InstanceID</errorDescription></UPnPError></detail>
</s:Fault></s:Body></s:Envelope>)");
  EXPECT_FALSE(poster.postAction(service, action, arguments, &error));
  // The code comes from errorCode inside the fault, 718, and not from the HTTP status 500.
  EXPECT_EQ(error.code, 718);
  endpoint.answer(503, "busy");
  EXPECT_FALSE(poster.postAction(service, action, arguments, &error));
  poster.close();
  endpoint.answer(200, "");
  EXPECT_FALSE(poster.postAction(service, action, arguments, &error));
  EXPECT_EQ(error.domain, UPnPSoapActionPoster::kErrorDomain);
}

TEST(UPnPSoapActionPosterTest, NoListenerFailsWithinTheLimit) {
  // A port nobody listens on: connection refused at once, an error rather than a hang.
  UPnPStackService service{"t", "id", "", "http://127.0.0.1:1/ctl", "", {}, {}};
  UPnPSoapActionPoster poster;
  platform::Dictionary arguments;
  platform::Error error;
  EXPECT_FALSE(poster.postAction(service, UPnPStackAction{"Play", {}}, arguments, &error));
  EXPECT_FALSE(error.description.empty());
}

// A device that takes the request and never answers ends the post within its limit, with an
// error that says so (marked, so the action is not tried again); one that refuses the
// connection is no hung device.
TEST(UPnPSoapActionPosterTest, AHungDeviceFailsWithinTheLimitAndSaysSo) {
  // Connections to a listening socket that is never accepted are taken by the kernel and then
  // left unanswered.
  int hung = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero so that the kernel picks a free one; getsockname then writes it back
  // into address, where the hung URL takes it from.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(hung, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(hung, 8), 0);
  ASSERT_EQ(::getsockname(hung, reinterpret_cast<sockaddr*>(&address), &size), 0);
  struct Case {
    const char* what;
    std::string url;
    bool timedOut;
  } const cases[] = {
      {"hung", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/ctl", true},
      {"refused", "http://127.0.0.1:1/ctl", false},
  };
  for (const Case& c : cases) {
    UPnPStackService service{"t", "id", "", c.url, "", {}, {}};
    UPnPSoapActionPoster poster;
    // Keeps the hung case short: the post gives up after about 300 ms.
    poster.setAnswerLimit(std::chrono::milliseconds(300));
    platform::Dictionary arguments;
    platform::Error error;
    EXPECT_FALSE(poster.postAction(service, UPnPStackAction{"Browse", {}}, arguments, &error)) << c.what;
    // Both marks of a timeout, the userInfo key and the wording, must be present for the hung
    // device and absent for the refused connection.
    EXPECT_EQ(error.userInfo.count(UPnPStackTimedOutKey) > 0, c.timedOut) << c.what;
    EXPECT_EQ(error.description.find("no answer from the device") != std::string::npos, c.timedOut)
        << c.what << ": " << error.description;
  }
  ::close(hung);
}
