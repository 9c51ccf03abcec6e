// The front end's API against a server on a free loopback port: the session's rules (token,
// Host, Origin, no CORS), names inside the folder only, the body limit, and every route on the
// example personalities.
#include "web/web_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "files/personality_file.hpp"
#include "text/field_diff.hpp"
#include "text/report.hpp"
#include "text/text_form.hpp"
#include "web/testing/web_session.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::file_bytes;
using testing_support::put_file;
using testing_support::ScratchFolder;
using testing_support::test_token;
using testing_support::WebSession;

// The originals are read for copying and for the expected bytes and are not written to here, so a
// test that spoils its own copy leaves the other tests' data as it was.
const fs::path examples = RADIOPROG_EXAMPLES_DIR;

// GoogleTest builds a new fixture object for each test, so each has its own folder and its own
// session over it, and may change, rename or remove files without putting them back.
class WebApi : public ::testing::Test {
 protected:
  // This runs after the members are constructed: web_ already has the folder, still empty, when
  // the files are copied in. What the folder holds must therefore be looked up when a request asks
  // for it.
  void SetUp() override {
    // Tests that count files (3 in the listing, 3 left after a save) depend on exactly these
    // names. A file added here changes those counts.
    for (const char* name : {"uhf16.pers", "vhf128.pers", "vhf4.pers"})
      fs::copy_file(examples / name, folder_.path() / name);
  }

  // The index of the entry (section, item, key) in a form.
  static std::size_t entry_index(const json& form, const std::string& section,
                                 const std::string& item, const std::string& key) {
    const json& entries = form["entries"];
    // The result is the position in the entries array, which is also how a finding names its
    // field, so tests compare the two directly. The first match wins.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i]["section"] == section && entries[i]["item"] == item &&
          entries[i]["key"] == key)
        return i;
    }
    // The fatal ASSERT macros cannot be used in a function that returns a value, so a missing
    // entry is recorded as a failure and 0 is returned. The test goes on with entry 0, already
    // marked as failed.
    ADD_FAILURE() << "no entry " << section << " " << item << " " << key;
    return 0;
  }

  // The order of these two members matters: web_ is initialized from folder_.path(), and as
  // members are destroyed in reverse, the session ends before the folder it works on.
  ScratchFolder folder_;
  WebSession web_{folder_.path()};
};

// ---- The session's rules -----------------------------------------------------------------------

struct Refusal {
  // GoogleTest finds this by argument lookup and prints the case's name in a failure, where it
  // would otherwise show the raw bytes of the struct.
  friend void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* method;
  const char* path;
  const char* host;  // "" for the server's own; PORT stands for its port
  // How the request carries the token: "header" (the page's), "cookie" (the session's cookie
  // of old, which a browser sends to any port of 127.0.0.1), "wrong" (another token in the
  // header), "" none.
  const char* token;
  // Text other than these two marks is sent as it stands, so "null" is the literal value that a
  // browser sends for an origin it will not name.
  const char* origin;  // "" for the page's own, "-" for none
  int status;
};

// Joins the folder and session of WebApi with a parameter, so each row of the table runs as a test
// of its own on a new session.
class WebSessionRules : public WebApi, public ::testing::WithParamInterface<Refusal> {};

// Turns one row into one request, with Host, token and Origin chosen separately, then checks the
// status. Accepted rows run through the same steps as refused ones, so a 200 shows that the
// request is well formed and that a 403 comes from the part that differs.
TEST_P(WebSessionRules, RefusesWhatDoesNotComeFromThePage) {
  const Refusal& c = GetParam();
  // This client must add no token of its own: the row NoToken relies on that for its 403.
  httplib::Client client = web_.stranger();
  httplib::Headers headers;
  const std::string own_host = web_.host();
  std::string host = *c.host ? std::string(c.host) : own_host;
  if (const auto at = host.find("PORT"); at != std::string::npos)
    host.replace(at, 4, std::to_string(web_.port()));
  headers.emplace("Host", host);
  const std::string token = c.token;
  // One word selects at most one of these three headers. An empty word matches none, and the
  // request goes out without a token.
  if (token == "header") headers.emplace(token_header, test_token);
  if (token == "cookie") headers.emplace("Cookie", web_.old_cookie());
  if (token == "wrong") headers.emplace(token_header, "00000000000000000000000000000000");
  if (std::string(c.origin) != "-")
    headers.emplace("Origin", *c.origin ? std::string(c.origin) : web_.origin());
  // Made a std::string so that == compares the text; on two const char pointers it would compare
  // addresses.
  const std::string method = c.method;
  // A method that is neither GET nor PUT is sent as POST. Its body is a form without entries,
  // which /api/check accepts with 200, so a refused POST is not refused for its body. The PUT body
  // is no form, but its one row must be turned away with 403 before that counts.
  const auto res = method == "GET"   ? client.Get(c.path, headers)
                   : method == "PUT" ? client.Put(c.path, headers, "{}", "application/json")
                                     : client.Post(c.path, headers, R"({"form":{"entries":[]}})",
                                                   "application/json");
  // The client's result is empty when no answer came, and reading the status from it would then be
  // invalid, so the test has to stop here.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, c.status) << res->body;
  // Checked on the accepted rows too: even a permitted answer must not tell a browser that another
  // site may read it.
  EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
}

// Read the rows in pairs. ChangeFromThePage gets 200 and ChangeWithoutOrigin, the same request
// without Origin, gets 403, while WithTheToken shows that a GET needs no Origin. The page and its
// script load without a token, since the page has none until it runs, but the page is still
// refused under a foreign Host.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebSessionRules,
    ::testing::Values(
        Refusal{"NoToken", "GET", "/api/files", "", "", "-", 403},
        Refusal{"OnlyTheCookie", "GET", "/api/files", "", "cookie", "-", 403},
        Refusal{"OnlyTheCookieForAChange", "POST", "/api/check", "", "cookie", "", 403},
        Refusal{"OnlyTheCookieForAStream", "GET", "/api/jobs/1/events", "", "cookie", "-", 403},
        Refusal{"WrongToken", "GET", "/api/files", "", "wrong", "-", 403},
        Refusal{"TokenInTheAddress", "GET", "/api/files?token=0123456789abcdef0123456789abcdef", "",
                "", "-", 403},
        Refusal{"ThePageWithoutToken", "GET", "/", "", "", "-", 200},
        Refusal{"TheScriptWithoutToken", "GET", "/app.js", "", "", "-", 200},
        Refusal{"ThePageForAnotherHost", "GET", "/", "attacker.example:PORT", "", "-", 403},
        Refusal{"WithTheToken", "GET", "/api/files", "", "header", "-", 200},
        Refusal{"LocalhostByName", "GET", "/api/files", "localhost:PORT", "header", "-", 200},
        Refusal{"OtherHostName", "GET", "/api/files", "radio.example.com", "header", "-", 403},
        Refusal{"RebindingName", "GET", "/api/files", "attacker.example:PORT", "header", "-", 403},
        Refusal{"OtherPort", "GET", "/api/files", "127.0.0.1:1", "header", "-", 403},
        Refusal{"ChangeWithoutOrigin", "POST", "/api/check", "", "header", "-", 403},
        Refusal{"ChangeFromOtherSite", "POST", "/api/check", "", "header", "http://evil.example",
                403},
        Refusal{"ChangeFromNullOrigin", "POST", "/api/check", "", "header", "null", 403},
        Refusal{"ChangeFromOtherPort", "POST", "/api/check", "", "header", "http://127.0.0.1:1",
                403},
        Refusal{"PutFromOtherSite", "PUT", "/api/files/uhf16.pers", "", "header",
                "http://evil.example", 403},
        Refusal{"ChangeWithoutToken", "POST", "/api/check", "", "", "", 403},
        Refusal{"ChangeFromThePage", "POST", "/api/check", "", "header", "", 200}),
    [](const ::testing::TestParamInfo<Refusal>& case_info) {
      // The name becomes part of the test's name, so it must be unique in the table and made of
      // letters and digits.
      return std::string(case_info.param.name);
    });

TEST_F(WebApi, HostNamesCarryThePortTheServerListensOn) {
  // Only the header varies here. An IPv6 address is put in brackets in Host, to keep its own
  // colons apart from the one before the port.
  for (const std::string& host :
       {"localhost:" + std::to_string(web_.port()), "[::1]:" + std::to_string(web_.port())}) {
    auto c = web_.stranger();
    const auto res = c.Get("/api/files", {{"Host", host}, {token_header, test_token}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << host;
  }
}

// The token stays in the page: the address carries it in its fragment, which the browser never
// sends, and no answer sets a cookie that the browser would send to other programs.
TEST_F(WebApi, TheAddressKeepsTheTokenInItsFragmentAndNoAnswerSetsACookie) {
  // The whole address is compared, so a token moved into the path or the query would fail here.
  EXPECT_EQ(web_.server().url(),
            "http://127.0.0.1:" + std::to_string(web_.port()) + "/#token=" + test_token);
  auto c = web_.stranger();
  // The second path hands the token over in the query, to see that the page neither turns it into
  // a cookie nor repeats it in its text.
  for (const std::string& path : {std::string("/"), "/?token=" + std::string(test_token)}) {
    const auto page = c.Get(path.c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << path;
    EXPECT_FALSE(page->has_header("Set-Cookie")) << path;
    EXPECT_EQ(page->body.find(test_token), std::string::npos) << path;
    // DENY tells the browser not to show the page in a frame of any site, where clicks meant for
    // something else could land on its buttons.
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  }
  // The same rule for an API answer, this time to a request that does carry the token.
  const auto files = web_.client().Get("/api/files");
  ASSERT_TRUE(files);
  EXPECT_FALSE(files->has_header("Set-Cookie"));
}

TEST_F(WebApi, NoResponseCarriesCorsHeaders) {
  auto c = web_.stranger();
  // A browser sends such an OPTIONS request before a cross-site POST with a header of its own, and
  // sends the POST only if the answer grants it. The token here is the right one, so holding it
  // must not earn another site a grant.
  const auto preflight = c.Options("/api/check", {{token_header, test_token},
                                                  {"Origin", "http://evil.example"},
                                                  {"Access-Control-Request-Method", "POST"}});
  ASSERT_TRUE(preflight);
  EXPECT_NE(preflight->status, 200);
  // rfind with start 0 can match only at the front of the name, so npos means that the header does
  // not begin with the prefix. This covers the whole family of headers, not just the best known
  // one.
  for (const auto& [name, value] : preflight->headers)
    EXPECT_EQ(name.rfind("Access-Control-", 0), std::string::npos) << name;
  const auto files = web_.client().Get("/api/files");
  ASSERT_TRUE(files);
  for (const auto& [name, value] : files->headers)
    EXPECT_EQ(name.rfind("Access-Control-", 0), std::string::npos) << name;
}

TEST_F(WebApi, ABodyOverTheLimitIsRefusedUnread) {
  auto c = web_.client();
  // The body is 2,097,152 bytes, twice the default body_limit of 1 << 20 (1,048,576). An answer
  // with 413 must still reach the client; a connection that is merely dropped would fail the next
  // check.
  const auto res = c.Post("/api/check", std::string(2 * 1024 * 1024, ' '), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
}

TEST_F(WebApi, ABodyNestedDeeperThanAnyPageRequestIsRefusedAndTheServerGoesOn) {
  // The outer object is the first level, so the loops start at 1 and add depth - 1 more. Depth 9
  // gives one object around 8 arrays, just over the bound of 8; depth 8 gives 7 arrays and passes
  // it.
  const auto nested = [](const char* open, const char* close, int depth) {
    std::string text = R"({"form":)";
    for (int i = 1; i < depth; ++i)
      text += open;
    for (int i = 1; i < depth; ++i)
      text += close;
    return text + "}";
  };
  struct Case {
    const char* name;
    std::string body;
  };
  // The big bodies stay under the size limit, so depth alone must stop them: 99,999 pairs of
  // brackets are about 200,000 bytes, and 49,999 objects at 6 bytes a level about 300,000. The
  // innermost object has a key and no value, but the ninth level comes long before it, so the
  // message must be about depth.
  for (const Case& c : {
           Case{"arrays 100,000 deep (200 KB, inside the size limit)", nested("[", "]", 100000)},
           Case{"objects 50,000 deep", nested(R"({"a":)", "}", 50000)},
           Case{"one level more than the bound", nested("[", "]", 9)},
       }) {
    // Each of these routes takes a JSON body, so the bound has to hold on all three and not just
    // in the form checker.
    for (const char* path : {"/api/check", "/api/new", "/api/jobs"}) {
      const auto res = web_.client().Post(path, c.body, "application/json");
      // A parser that recurses on each level could use up the stack and end the whole process,
      // which would show here as no answer at all.
      ASSERT_TRUE(res) << c.name << " " << path << ": the server stopped answering";
      EXPECT_EQ(res->status, 400) << c.name << " " << path;
      EXPECT_NE(res->body.find("nested deeper than 8"), std::string::npos) << res->body;
    }
  }
  // At the bound, a body is parsed as before (and then found not to be a form).
  const auto at_bound = web_.client().Post("/api/check", nested("[", "]", 8), "application/json");
  ASSERT_TRUE(at_bound);
  // Both bodies get 400, so the status cannot tell them apart; the missing depth message shows
  // that this one got as far as being judged as a form.
  EXPECT_EQ(at_bound->status, 400);
  EXPECT_EQ(at_bound->body.find("nested deeper"), std::string::npos) << at_bound->body;
  // After all the refusals the same server still answers and lists its three files.
  EXPECT_EQ(web_.get_json("/api/files")["files"].size(), 3u);
}

TEST_F(WebApi, NumbersFromThePageAreRangeCheckedNeverWrapped) {
  struct Case {
    const char* name;
    const char* path;
    json body;
  };
  // The largest unsigned 64-bit value; the same bits read as a signed number are -1.
  const json max_u64 = std::numeric_limits<std::uint64_t>::max();
  // Most bad models are chosen so that a careless conversion gives the valid model 1: 4294967297
  // keeps 1 in its low 32 bits, 257 and -255 keep 1 in their low 8, and 1.5 truncates to 1.
  // Likewise 4294967299 becomes band 3. A wrapped value would thus create a file instead of
  // passing as some other error.
  for (const Case& c : std::vector<Case>{
           {"model 2^32 + 1 (would wrap to 1)",
            "/api/new",
            {{"name", "a.pers"}, {"model", 4294967297ull}, {"band", 3}}},
           {"model 2^64 - 1", "/api/new", {{"name", "a.pers"}, {"model", max_u64}, {"band", 3}}},
           {"model 256 + 1 (a byte would wrap)",
            "/api/new",
            {{"name", "a.pers"}, {"model", 257}, {"band", 3}}},
           {"model negative", "/api/new", {{"name", "a.pers"}, {"model", -255}, {"band", 3}}},
           {"model not whole", "/api/new", {{"name", "a.pers"}, {"model", 1.5}, {"band", 3}}},
           {"model as text", "/api/new", {{"name", "a.pers"}, {"model", "1"}, {"band", 3}}},
           {"band 2^32 + 3",
            "/api/new",
            {{"name", "a.pers"}, {"model", 1}, {"band", 4294967299ull}}},
           {"band missing", "/api/new", {{"name", "a.pers"}, {"model", 1}}},
           {"read job number negative", "/api/compare", {{"a", "uhf16.pers"}, {"b_job", -1}}},
           {"read job number 2^64 - 1", "/api/compare", {{"a", "uhf16.pers"}, {"b_job", max_u64}}},
       }) {
    const auto [status, answer] = web_.send("POST", c.path, c.body);
    EXPECT_EQ(status, 400) << c.name << ": " << answer.dump();
  }
  // Each /api/new case uses this one name, so a single check covers them all.
  EXPECT_FALSE(fs::exists(folder_.path() / "a.pers"));
}

TEST_F(WebApi, ARequestWithTwoHostHeadersIsRefused) {
  auto c = web_.stranger();
  // The headers are a multimap, so both Host lines are sent. Either order is refused, and so are
  // two equal ones: the count decides, not whether one of them is right. The status is 400, not
  // the 403 of a wrong Host.
  for (const httplib::Headers& hosts : std::vector<httplib::Headers>{
           {{"Host", web_.host()}, {"Host", "attacker.example"}},
           {{"Host", "attacker.example"}, {"Host", web_.host()}},
           {{"Host", web_.host()}, {"Host", web_.host()}},
       }) {
    httplib::Headers headers = hosts;
    headers.emplace(token_header, test_token);
    const auto res = c.Get("/api/files", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    // The token is valid, so this makes sure that the refusal does not carry the listing along
    // with it.
    EXPECT_EQ(res->body.find("uhf16"), std::string::npos);
  }
}

TEST_F(WebApi, TheAssetsAreServedFromTheProgram) {
  for (const auto& [path, type] :
       std::vector<std::pair<std::string, std::string>>{{"/app.js", "text/javascript"},
                                                        {"/api.js", "text/javascript"},
                                                        {"/grid.js", "text/javascript"},
                                                        {"/style.css", "text/css"}}) {
    const auto res = web_.client().Get(path.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Only the start of the type is compared, which leaves room for a charset after it.
    EXPECT_EQ(res->get_header_value("Content-Type").rfind(type, 0), 0u) << path;
    EXPECT_FALSE(res->body.empty());
  }
  // A module the page does not have is not found; a path outside the page's names is no asset.
  for (const char* path : {"/nothing.js", "/../web_server.cpp", "/app.js.map"}) {
    const auto res = web_.client().Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
  }
}

// ---- Names inside the folder only
// ----------------------------------------------------------------

TEST_F(WebApi, EveryNameThatIsNotAPlainFileOfTheFolderIs400) {
  // The separators are percent-encoded so that they arrive inside one name: "..%2Fx.pers" decodes
  // to "../x.pers", "%5C" is a backslash, "%01" a control character and the final "%20" a trailing
  // space. The answer must be 400 and not 404, so the name itself is refused, whether or not such
  // a file exists.
  for (const char* name : {"..", ".", ".hidden.pers", "..%2Fx.pers", "a%2Fb.pers", "a%5Cb.pers",
                           "c:d.pers", "%2E%2E", "a%01b.pers", "trailing.pers%20", "sub/x.pers"}) {
    const auto res = web_.client().Get((std::string("/api/files/") + name).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << name << ": " << res->body;
  }
  // The same rule for names in a JSON body, where no encoding is needed. The name has to be
  // checked wherever it comes in, not just in the address.
  for (const char* name : {"../x.pers", "sub/x.pers", "", ".x.pers", "a\\b.pers"}) {
    const auto [status, body] =
        web_.send("POST", "/api/new", {{"name", name}, {"model", 1}, {"band", 3}});
    EXPECT_EQ(status, 400) << name;
  }
  // "../x.pers" would have landed here, one level above the folder.
  EXPECT_FALSE(fs::exists(folder_.path().parent_path() / "x.pers"));
}

TEST_F(WebApi, ALinkIsFollowedOnlyToAFileInsideTheFolder) {
  // The target lies beside the scratch folder and not in it, so the test must remove it itself on
  // both ways out. Its name is built from the folder's own, to keep it apart from other folders'
  // targets.
  const fs::path outside =
      folder_.path().parent_path() / (folder_.path().filename().string() + "-outside.pers");
  fs::copy_file(examples / "vhf4.pers", outside);
  std::error_code ec;
  // The form with an error code is used because a system may not let this user make links; the
  // test is then skipped, not failed. Once this link works, the next is made with the form that
  // throws.
  fs::create_symlink(outside, folder_.path() / "out.pers", ec);
  if (ec) {
    fs::remove(outside);
    GTEST_SKIP() << "no symbolic links here: " << ec.message();
  }
  fs::create_symlink(folder_.path() / "vhf4.pers", folder_.path() / "in.pers");
  EXPECT_EQ(web_.client().Get("/api/files/out.pers")->status, 400);
  const json form = web_.get_json("/api/files/uhf16.pers")["form"];
  // An empty version asks for a new file, and a name in use would give 409. The expected 400 shows
  // that the link is judged before that question is reached.
  EXPECT_EQ(web_.send("PUT", "/api/files/out.pers", {{"version", ""}, {"form", form}}).first, 400);
  // The save must not have written through the link.
  EXPECT_EQ(file_bytes(outside), file_bytes(examples / "vhf4.pers"));
  // Model 3 is what vhf4.pers holds, while uhf16.pers holds 1, so the answer comes from the link's
  // target.
  EXPECT_EQ(web_.get_json("/api/files/in.pers")["form"]["model"], 3);
  // The listing has to leave the outward link out as well, or the page would offer a name that it
  // cannot open.
  const json files = web_.get_json("/api/files")["files"];
  for (const json& f : files)
    EXPECT_NE(f["name"], "out.pers");
  fs::remove(outside);
}

// A name that is a link whose target does not exist yet: a save through it would make the
// target, so it is followed as far as it goes.
TEST_F(WebApi, ALinkToAMissingFileIsFollowedOnlyWhenItEndsInsideTheFolder) {
  // This folder is not created, which lets its absence at the end prove that no request made it.
  const fs::path elsewhere =
      folder_.path().parent_path() / (folder_.path().filename().string() + "-elsewhere");
  struct Case {
    const char* name;
    fs::path target;  // relative: from the folder
    bool allowed;
  };
  // The chains need more than one step: out-chain.pers points to a name inside the folder, and
  // only the next link leaves it, so checking the first target alone would let it pass. The two
  // loops have no end at all; they must be refused like links that lead out and not followed
  // forever.
  const std::vector<Case> cases{
      {"out-missing.pers", elsewhere / "new.pers", false},
      {"out-relative.pers", fs::path("..") / elsewhere.filename() / "new.pers", false},
      {"out-chain.pers", "out-missing.pers", false},
      {"loop-a.pers", "loop-b.pers", false},
      {"loop-b.pers", "loop-a.pers", false},
      {"in-missing.pers", "new.pers", true},
      {"in-chain.pers", "in-missing.pers", true},
  };
  std::error_code ec;
  for (const Case& c : cases) {
    // A link can be made before its target exists, so loop-a.pers may point to loop-b.pers one
    // step before that is created.
    fs::create_symlink(c.target, folder_.path() / c.name, ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  }
  // A valid form from a real file, so that a refused save can only be due to the name.
  const json form = web_.get_json("/api/files/uhf16.pers")["form"];
  for (const Case& c : cases) {
    const std::string name = c.name;
    // A read into the name, and a save as a new file, refused before anything is written.
    const auto [read, read_answer] = web_.send(
        "POST", "/api/jobs", {{"kind", "read"}, {"file", name}, {"port", "/not/a/device"}});
    // Sent even when the read was refused, because reads and saves come through different routes
    // and each has to check the link.
    const auto [saved, saved_answer] =
        web_.send("PUT", "/api/files/" + name, {{"version", ""}, {"form", form}});
    if (c.allowed) {
      // Past the name: refused for the port instead; the save finds the name taken (the link).
      EXPECT_NE(read_answer["error"].get<std::string>().find("serial device"), std::string::npos)
          << name << ": " << read_answer.dump();
      // The link itself occupies the name even though its target is missing, so a save as a new
      // file finds it taken.
      EXPECT_EQ(saved, 409) << name << ": " << saved_answer.dump();
    } else {
      EXPECT_EQ(read, 400) << name;
      EXPECT_NE(read_answer["error"].get<std::string>().find("is a link that leads out"),
                std::string::npos)
          << name << ": " << read_answer.dump();
      EXPECT_EQ(saved, 400) << name << ": " << saved_answer.dump();
    }
  }
  EXPECT_FALSE(fs::exists(elsewhere));
  // A save followed through in-missing.pers would have created this file; the 409 above must come
  // before any write.
  EXPECT_FALSE(fs::exists(folder_.path() / "new.pers"));
}

// ---- The folder and the editor ------------------------------------------------------------------

TEST_F(WebApi, TheFolderListsItsPersonalitiesWithWhatTheyHold) {
  // A fourth file that is no personality: the count of 3 below shows that it is left out.
  put_file(folder_.path() / "notes.txt", "not a personality");
  const json files = web_.get_json("/api/files")["files"];
  ASSERT_EQ(files.size(), 3u) << files.dump();
  // The files come sorted by name, so the checks can use fixed positions.
  EXPECT_EQ(files[0]["name"], "uhf16.pers");
  EXPECT_EQ(files[0]["model"], 1);
  EXPECT_EQ(files[0]["band_name"], "UHF 440 - 470");
  EXPECT_EQ(files[0]["channels_in_use"], 16);
  EXPECT_EQ(files[0]["last_used"], "3:15:87");
  EXPECT_EQ(files[0]["radio_id"], "K7");
  EXPECT_EQ(files[1]["name"], "vhf128.pers");
  EXPECT_EQ(files[1]["channels"], 128);
}

TEST_F(WebApi, TheFormShowsSquelchCodesAsTheReportDoes) {
  const json form = web_.get_json("/api/files/uhf16.pers")["form"];
  EXPECT_EQ(form["channels"], 16);
  const json& entries = form["entries"];
  // The item is the channel's number as text. A squelch value is an object of a code and two
  // flags, so it is returned whole and the checks pick what they need.
  const auto code = [&](const char* item, const char* key) {
    return entries[entry_index(form, "channels", item, key)]["value"];
  };
  EXPECT_EQ(code("1", "tx_squelch"),
            json({{"code", "100.0"}, {"ste", false}, {"step_6k25", true}}));
  EXPECT_EQ(code("3", "tx_squelch")["code"], "023");
  EXPECT_EQ(code("3", "tx_squelch")["ste"], true);
  EXPECT_EQ(code("4", "rx_squelch")["code"], "I47");
  EXPECT_EQ(code("9", "tx_squelch")["code"], "-");
  EXPECT_EQ(entries[entry_index(form, "channels", "2", "tx")]["type"], "number");
  // A field of type number still carries its value as text, so what the user typed reaches the
  // server unchanged and can be judged there.
  EXPECT_EQ(entries[entry_index(form, "channels", "2", "tx")]["value"], "465.025");
}

TEST_F(WebApi, ASavedFormIsTheFileThatTheTextFormWouldMake) {
  json opened = web_.get_json("/api/files/uhf16.pers");
  json form = opened["form"];
  // Two fields of channel 5 are edited, one plain text and one squelch object, so both shapes go
  // through a save.
  form["entries"][entry_index(form, "channels", "5", "rx")]["value"] = "460.5";
  form["entries"][entry_index(form, "channels", "5", "rx_squelch")]["value"] = {
      {"code", "I116"}, {"ste", true}, {"step_6k25", false}};
  const auto [status, saved] =
      web_.send("PUT", "/api/files/uhf16.pers", {{"version", opened["version"]}, {"form", form}});
  ASSERT_EQ(status, 200) << saved.dump();
  // Read back from disk with the library, not through the API, so a mistake shared by the server's
  // reading and writing cannot hide.
  const auto read = read_personality_file((folder_.path() / "uhf16.pers").string());
  ASSERT_TRUE(read.ok());
  // Exact comparison of floating-point values works here because 460.5 has an exact binary form.
  EXPECT_EQ(read.record.channel(5).rx_freq(), 460.5);
  EXPECT_EQ(read.record.channel(5).rx_squelch().kind(), SquelchKind::inverted);
  EXPECT_TRUE(read.record.channel(5).rx_squelch().ste());
  const auto original = read_personality_file((examples / "uhf16.pers").string());
  // The comparison covers the whole record: exactly these two lines mean that saving the form
  // changed no other field.
  EXPECT_EQ(field_differences(original.record, read.record),
            (std::vector<std::string>{
                "channel 5 rx: 460.0625 -> 460.5",
                "channel 5 rx_squelch: \"none, 6.25 kHz\" -> \"inverted 116, STE\""}));
  // The save answers with the new file's version, so the page can save again without opening the
  // file anew.
  EXPECT_EQ(saved["version"], web_.get_json("/api/files/uhf16.pers")["version"]);
  // Nothing but the files: the save left no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 3);
}

TEST_F(WebApi, AFileChangedOnDiskIsNeverOverwrittenSilently) {
  const json opened = web_.get_json("/api/files/uhf16.pers");
  // Another program changes the file after the page opened it.
  const std::string other = file_bytes(examples / "vhf4.pers");
  // The file now holds another radio's data, while the page still has the version of the old
  // bytes.
  put_file(folder_.path() / "uhf16.pers", other);
  const auto [status, answer] = web_.send(
      "PUT", "/api/files/uhf16.pers", {{"version", opened["version"]}, {"form", opened["form"]}});
  EXPECT_EQ(status, 409);
  EXPECT_EQ(answer["conflict"], "changed");
  // The other program's bytes must survive the refused save.
  EXPECT_EQ(file_bytes(folder_.path() / "uhf16.pers"), other);
  // Saved under another name instead (a new file: no version).
  const auto [as_status, as_answer] =
      web_.send("PUT", "/api/files/uhf16-mine.pers", {{"version", ""}, {"form", opened["form"]}});
  EXPECT_EQ(as_status, 200) << as_answer.dump();
  // An unedited form saved as a new file gives the example byte for byte, so the form loses
  // nothing of what this file holds.
  EXPECT_EQ(file_bytes(folder_.path() / "uhf16-mine.pers"), file_bytes(examples / "uhf16.pers"));
  // A new file's name must be free.
  const auto [taken, taken_answer] =
      web_.send("PUT", "/api/files/vhf4.pers", {{"version", ""}, {"form", opened["form"]}});
  EXPECT_EQ(taken, 409);
  EXPECT_EQ(taken_answer["conflict"], "exists");
  fs::remove(folder_.path() / "uhf16.pers");
  const auto [gone, gone_answer] = web_.send(
      "PUT", "/api/files/uhf16.pers", {{"version", opened["version"]}, {"form", opened["form"]}});
  // A version for a file that is gone is a conflict too. Treating it as a new file would quietly
  // bring back what someone removed.
  EXPECT_EQ(gone, 409);
}

struct FieldCase {
  friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* item;
  const char* key;
  // Text for a plain field or an object for a squelch code, hence json and not a string.
  json value;
  const char* kind;  // of the finding
  const char* message_part;
};

class WebFieldChecks : public WebApi, public ::testing::WithParamInterface<FieldCase> {};

// Puts one bad value into a sound form, then follows it through both routes. The check must answer
// 200 with the finding as its result, and the save must refuse with 422, the same findings and an
// untouched file, so that the page can show either answer in the same way.
TEST_P(WebFieldChecks, AValueNoRadioCanTakeIsNamedBesideItsFieldAndNotSaved) {
  const FieldCase& c = GetParam();
  json opened = web_.get_json("/api/files/uhf16.pers");
  json form = opened["form"];
  const std::size_t index = entry_index(form, "channels", c.item, c.key);
  form["entries"][index]["value"] = c.value;
  const auto [status, checked] = web_.send("POST", "/api/check", {{"form", form}});
  ASSERT_EQ(status, 200);
  EXPECT_FALSE(checked["can_save"]);
  // Exactly one finding: the bad value must not set off further complaints about fields that are
  // in order.
  ASSERT_EQ(checked["findings"].size(), 1u) << checked.dump();
  const json finding = checked["findings"][0];
  // The index is what lets the page put the message beside the right field.
  EXPECT_EQ(finding["entry"], index);
  EXPECT_EQ(finding["kind"], c.kind);
  EXPECT_NE(finding["message"].get<std::string>().find(c.message_part), std::string::npos)
      << finding.dump();
  const std::string before = file_bytes(folder_.path() / "uhf16.pers");
  const auto [save_status, refused] =
      web_.send("PUT", "/api/files/uhf16.pers", {{"version", opened["version"]}, {"form", form}});
  EXPECT_EQ(save_status, 422);
  EXPECT_EQ(refused["findings"], checked["findings"]);
  EXPECT_EQ(file_bytes(folder_.path() / "uhf16.pers"), before);
}

// The kinds mark two stages. "text" means that the value cannot be read for its field, as "4x0.1"
// or tone table 9 outside 0 to 3; "loadable" means that it reads well, as 3000 or 1e9, but the
// radio cannot be set to it. The value with a brace and "[options]" would open a new section if
// pasted into the text form as it stands, and must be held to be a bad number.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebFieldChecks,
    ::testing::Values(
        FieldCase{"FrequencyTheSynthesizerCannotReach", "3", "tx", "3000", "loadable",
                  "channel 3: transmit frequency 3000.00000 MHz needs a synthesizer divisor"},
        FieldCase{"ReceiveFrequencyOfLastChannel", "16", "rx", "1e9", "loadable",
                  "channel 16: receive frequency"},
        FieldCase{"NotANumber", "2", "rx", "4x0.1", "text", "must be a number"},
        FieldCase{"TextThatTriesToEndTheValue", "2", "rx", "1 }\n[options]", "text",
                  "must be a number"},
        FieldCase{"SquelchCodeNotInTheTable", "4", "tx_squelch",
                  json({{"code", "999"}, {"ste", false}, {"step_6k25", false}}), "text", "999"},
        FieldCase{"ToneTableOutOfRange", "1", "tone_table", "9", "text", "9 is outside 0 to 3"}),
    [](const ::testing::TestParamInfo<FieldCase>& case_info) {
      return std::string(case_info.param.name);
    });

TEST_F(WebApi, AFrequencyOffItsRasterIsAWarningBesideItsFieldThatLetsTheSaveThrough) {
  json opened = web_.get_json("/api/files/uhf16.pers");
  json form = opened["form"];
  const std::size_t index = entry_index(form, "channels", "9", "tx");
  // On a 12.5 kHz raster the nearest step is 37209 x 0.0125 = 465.1125 MHz, so 465.113 is 0.5 kHz
  // off: reachable enough to save, but probably not what was meant.
  form["entries"][index]["value"] = "465.113";
  const auto [status, checked] = web_.send("POST", "/api/check", {{"form", form}});
  ASSERT_EQ(status, 200);
  ASSERT_EQ(checked["findings"].size(), 1u) << checked.dump();
  const json finding = checked["findings"][0];
  EXPECT_EQ(finding["entry"], index);
  EXPECT_EQ(finding["kind"], "intent");
  EXPECT_EQ(finding["blocking"], false);
  // Only the start of the message is fixed, so advice may follow it.
  EXPECT_EQ(finding["message"].get<std::string>().rfind(
                "channel 9 tx 465.1130 MHz is not on the 12.5 kHz raster this UHF radio uses for "
                "a 6.25 kHz step",
                0),
            0u)
      << finding.dump();
  EXPECT_TRUE(checked["can_save"]);
  const auto [saved, answer] =
      web_.send("PUT", "/api/files/uhf16.pers", {{"version", opened["version"]}, {"form", form}});
  EXPECT_EQ(saved, 200) << answer.dump();
  // The warning is not used up by the save: opening the file again reports the same findings.
  EXPECT_EQ(web_.get_json("/api/files/uhf16.pers")["findings"], checked["findings"]);
}

TEST_F(WebApi, TheFindingsOfTheFileComeWithIt) {
  json opened = web_.get_json("/api/files/uhf16.pers");
  EXPECT_TRUE(opened["findings"].empty());
  Personality p = read_personality_file((examples / "uhf16.pers").string()).record;
  p.channel(7).set_rx_freq(2000.0);
  // The file is written with the library and not with the page's save, as a file from another
  // program would be. Opening it must then show the problem without a separate check.
  ASSERT_TRUE(save_personality_file((folder_.path() / "far.pers").string(), p).ok());
  const json distant = web_.get_json("/api/files/far.pers");
  ASSERT_EQ(distant["findings"].size(), 1u);
  EXPECT_EQ(distant["findings"][0]["entry"], entry_index(distant["form"], "channels", "7", "rx"));
}

TEST_F(WebApi, A128ChannelFormHasItsChannelsByMode) {
  json opened = web_.get_json("/api/files/vhf128.pers");
  json form = opened["form"];
  EXPECT_EQ(form["modes"], 8);
  // The 128 channels are split into 8 modes of 16, each a section that counts from 1 again. Mode
  // 3, item 4 is record (3 - 1) x 16 + 4 = 36.
  const std::size_t index = entry_index(form, "channels.mode_3", "4", "tx");
  form["entries"][index]["value"] = "999";
  const auto [status, checked] = web_.send("POST", "/api/check", {{"form", form}});
  ASSERT_EQ(checked["findings"].size(), 1u) << checked.dump();
  // The finding points to the entry under its mode, while its message uses the record's number,
  // 36. Both have to name the same channel.
  EXPECT_EQ(checked["findings"][0]["entry"], index);  // record 36
  EXPECT_NE(checked["findings"][0]["message"].get<std::string>().find("channel 36:"),
            std::string::npos);
}

TEST_F(WebApi, AFormThePageCannotMakeIsABadRequest) {
  json form = web_.get_json("/api/files/uhf16.pers")["form"];
  json bad_key = form;
  // A key with a quote and a line break would become two lines if it were copied into the text
  // form, so keys must be checked as well as values.
  bad_key["entries"][0]["key"] = "band = \"x\"\nmodel";
  json bad_type = form;
  bad_type["entries"][0]["type"] = "script";
  // These are malformed requests and not a user's typing errors, so they get 400 instead of a 200
  // with findings.
  for (const json& f : {json("x"), json::object(), bad_key, bad_type}) {
    const auto [status, answer] = web_.send("POST", "/api/check", {{"form", f}});
    EXPECT_EQ(status, 400) << answer.dump();
  }
  auto c = web_.client();
  // Sent as raw text, because a json value cannot represent a body that does not parse.
  const auto res = c.Post("/api/check", "{not json", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
}

// Rename and delete: a file is never lost, a name is never taken over, and a file changed on
// disk since the page read it is left alone.
TEST(WebFolderFiles, RenameAndDeleteKeepEveryByte) {
  // This test needs a backup folder beside the served one, so it sets up its own session in place
  // of the fixture.
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / "folder";
  // The path is only named here and not created, so the delete below works without the folder
  // being prepared.
  const fs::path backups = scratch.path() / "backups";
  fs::create_directories(folder);
  for (const char* name : {"uhf16.pers", "vhf4.pers"})
    fs::copy_file(examples / name, folder / name);
  const std::string uhf16 = file_bytes(examples / "uhf16.pers");
  WebSession web(folder, {{"RADIO_BACKUP_DIR", backups.string()}});
  // Taken before any change; the rename and the delete below both send it as proof of what the
  // page last saw.
  const std::string version = web.get_json("/api/files/uhf16.pers")["version"];

  struct Refused {
    const char* what;
    std::string path;
    json body;
    int status;
  };
  // A version is optional: the rename over vhf4.pers sends none and gets its 409 from the taken
  // name, while the cases marked "changed since" get it from the version. A missing file is 404
  // and a name that leads out is 400.
  for (const Refused& r : std::vector<Refused>{
           {"rename over a file", "/api/files/uhf16.pers/rename", {{"to", "vhf4.pers"}}, 409},
           {"rename out of the folder", "/api/files/uhf16.pers/rename", {{"to", "../x.pers"}}, 400},
           {"rename of no file", "/api/files/none.pers/rename", {{"to", "x.pers"}}, 404},
           {"rename of a file changed since",
            "/api/files/uhf16.pers/rename",
            {{"to", "x.pers"}, {"version", "0000000000000000"}},
            409},
           {"delete of a file changed since",
            "/api/files/uhf16.pers/delete",
            {{"version", "0000000000000000"}},
            409},
           {"delete of no file", "/api/files/none.pers/delete", json::object(), 404},
           {"delete out of the folder", "/api/files/..%2Fx.pers/delete", json::object(), 400},
       }) {
    // After each refusal both files are compared in full and the new name must be absent, so a
    // rename that stops halfway would be caught at the case that caused it.
    EXPECT_EQ(web.send("POST", r.path, r.body).first, r.status) << r.what;
    EXPECT_EQ(file_bytes(folder / "uhf16.pers"), uhf16) << r.what;
    EXPECT_EQ(file_bytes(folder / "vhf4.pers"), file_bytes(examples / "vhf4.pers")) << r.what;
    EXPECT_FALSE(fs::exists(folder / "x.pers")) << r.what;
  }

  const auto [renamed, renamed_answer] =
      web.send("POST", "/api/files/uhf16.pers/rename", {{"to", "crew.pers"}, {"version", version}});
  ASSERT_EQ(renamed, 200) << renamed_answer.dump();
  EXPECT_FALSE(fs::exists(folder / "uhf16.pers"));
  EXPECT_EQ(file_bytes(folder / "crew.pers"), uhf16);

  // The version from before the rename is still accepted: the name changed, the bytes did not.
  const auto [deleted, deleted_answer] =
      web.send("POST", "/api/files/crew.pers/delete", {{"version", version}});
  ASSERT_EQ(deleted, 200) << deleted_answer.dump();
  EXPECT_FALSE(fs::exists(folder / "crew.pers"));
  // The answer tells where the file went, so a deleted file can be found again.
  const fs::path kept = deleted_answer["kept"].get<std::string>();
  EXPECT_EQ(kept.parent_path(), backups);
  // The old name stays at the end of the kept one, behind a prefix that the test leaves open.
  EXPECT_NE(kept.filename().string().find("-deleted-crew.pers"), std::string::npos) << kept;
  EXPECT_EQ(file_bytes(kept), uhf16);
}

// Without a backup folder to move it into, a file is not deleted.
TEST_F(WebApi, ADeleteWithoutABackupFolderLeavesTheFile) {
  const auto [status, answer] = web_.send("POST", "/api/files/uhf16.pers/delete", json::object());
  // Deleting means moving into the backup folder, and this session is given none. The request has
  // to fail with the file in place and not fall back to removing it.
  EXPECT_EQ(status, 500) << answer.dump();
  EXPECT_EQ(file_bytes(folder_.path() / "uhf16.pers"), file_bytes(examples / "uhf16.pers"));
}

TEST_F(WebApi, NewDuplicateImportAndExport) {
  const auto [made, made_answer] =
      web_.send("POST", "/api/new", {{"name", "crew.pers"}, {"model", 1}, {"band", 3}});
  ASSERT_EQ(made, 201) << made_answer.dump();
  const auto crew = read_personality_file((folder_.path() / "crew.pers").string());
  ASSERT_TRUE(crew.ok());
  EXPECT_EQ(crew.record.model_index(), 1);
  EXPECT_EQ(crew.record.band_index(), 3);
  // The same request a second time: creating a file must not replace one that is there.
  EXPECT_EQ(web_.send("POST", "/api/new", {{"name", "crew.pers"}, {"model", 1}, {"band", 3}}).first,
            409);
  // The name is free and the number small, so the 400 comes from there being no model 7.
  EXPECT_EQ(web_.send("POST", "/api/new", {{"name", "x.pers"}, {"model", 7}, {"band", 3}}).first,
            400);

  EXPECT_EQ(web_.send("POST", "/api/files/uhf16.pers/duplicate", {{"to", "copy.pers"}}).first, 201);
  EXPECT_EQ(file_bytes(folder_.path() / "copy.pers"), file_bytes(examples / "uhf16.pers"));

  const auto exported = web_.client().Get("/api/files/uhf16.pers/export");
  ASSERT_TRUE(exported);
  // The download must equal what the library's own export gives, so that both ways to the text
  // form agree.
  EXPECT_EQ(exported->body,
            export_text(read_personality_file((examples / "uhf16.pers").string()).record));
  // The extension is replaced and not added to: uhf16.pers is offered as uhf16.toml.
  EXPECT_EQ(exported->get_header_value("Content-Disposition"),
            "attachment; filename=\"uhf16.toml\"");

  const auto [imported, imported_answer] =
      web_.send("POST", "/api/import", {{"name", "again.pers"}, {"text", exported->body}});
  EXPECT_EQ(imported, 201) << imported_answer.dump();
  // Export and import together lose nothing: the new file equals the example byte for byte.
  EXPECT_EQ(file_bytes(folder_.path() / "again.pers"), file_bytes(examples / "uhf16.pers"));

  // The text gives a band and nothing more, so it parses but makes no complete personality.
  // text_name is the name that the problems are reported under, as the check for "crew.toml:"
  // shows.
  const auto [bad, bad_answer] = web_.send(
      "POST", "/api/import",
      {{"name", "bad.pers"}, {"text_name", "crew.toml"}, {"text", "band = \"UHF 440 - 470\"\n"}});
  EXPECT_EQ(bad, 422);
  ASSERT_FALSE(bad_answer["problems"].empty());
  EXPECT_EQ(bad_answer["problems"][0].get<std::string>().rfind("crew.toml:", 0), 0u);
  // A refused import must not leave a partial file.
  EXPECT_FALSE(fs::exists(folder_.path() / "bad.pers"));
}

TEST_F(WebApi, TheReportIsPrintpersReport) {
  const auto res = web_.client().Get("/api/files/uhf16.pers/report");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body,
            render_report(read_personality_file((examples / "uhf16.pers").string()).record,
                          "uhf16.pers"));
  // Without the download parameter the report is meant to be shown, so it must not carry the
  // header that makes a browser save it.
  EXPECT_FALSE(res->has_header("Content-Disposition"));
  const auto download = web_.client().Get("/api/files/uhf16.pers/report?download=1");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->get_header_value("Content-Disposition"),
            "attachment; filename=\"uhf16.txt\"");
  // The name is a proper one and just not there, hence 404; a name that is not allowed gets 400.
  EXPECT_EQ(web_.client().Get("/api/files/missing.pers/report")->status, 404);
}

TEST_F(WebApi, CompareShowsWhatPerstoolDiffShows) {
  Personality p = read_personality_file((examples / "uhf16.pers").string()).record;
  p.channel(5).set_rx_freq(451.025);
  ASSERT_TRUE(save_personality_file((folder_.path() / "changed.pers").string(), p).ok());
  const auto [status, diff] =
      web_.send("POST", "/api/compare", {{"a", "uhf16.pers"}, {"b", "changed.pers"}});
  ASSERT_EQ(status, 200);
  EXPECT_EQ(diff["lines"], json({"channel 5 rx: 460.0625 -> 451.025"}));
  EXPECT_FALSE(diff["same"]);
  // Both as forms, side by side: the entry that differs, and only it.
  ASSERT_EQ(diff["a_form"]["entries"].size(), diff["b_form"]["entries"].size());
  std::vector<std::string> differing;
  for (std::size_t i = 0; i < diff["a_form"]["entries"].size(); ++i) {
    const json& a = diff["a_form"]["entries"][i];
    // Only the values are compared; section, item and key are used to say where the difference is.
    if (a["value"] != diff["b_form"]["entries"][i]["value"])
      differing.push_back(a["section"].get<std::string>() + " " + a["item"].get<std::string>() +
                          " " + a["key"].get<std::string>());
  }
  EXPECT_EQ(differing, std::vector<std::string>{"channels 5 rx"});
  // A file compared with itself must be the same in the loaded comparison too.
  const auto [loaded_status, loaded] = web_.send(
      "POST", "/api/compare", {{"a", "uhf16.pers"}, {"b", "uhf16.pers"}, {"loaded", true}});
  EXPECT_TRUE(loaded["same"]);
  // 99 is a valid number without a job behind it, so the answer is 404, unlike the out-of-range
  // job numbers, which get 400.
  EXPECT_EQ(web_.send("POST", "/api/compare", {{"a", "uhf16.pers"}, {"b_job", 99}}).first, 404);
  EXPECT_EQ(web_.send("POST", "/api/compare", {{"a", "../uhf16.pers"}, {"b", "x"}}).first, 400);
}

TEST_F(WebApi, JobsRefuseWhatTheyCannotRun) {
  struct Case {
    json body;
    int status;
  };
  // Each row must be turned away before a job exists. A port has to be right as a whole: "COM1; rm
  // -rf /" begins like a port and is still refused, and so is an existing path that is no serial
  // device. "no" as text is not taken for false.
  for (const Case& c : std::vector<Case>{
           {{{"kind", "erase"}}, 400},
           {{{"kind", "load"}}, 400},  // no file
           {{{"kind", "load"}, {"file", "../uhf16.pers"}}, 400},
           {{{"kind", "read"}, {"file", "uhf16.pers"}, {"port", "/etc/passwd"}}, 400},
           {{{"kind", "read"}, {"port", "COM256"}}, 400},
           {{{"kind", "read"}, {"port", "COM1; rm -rf /"}}, 400},
           // Unread, the radio's programming is not read, so no copy of it can be kept.
           {{{"kind", "load"}, {"file", "uhf16.pers"}, {"read_first", false}, {"backup", true}},
            400},
           {{{"kind", "load"}, {"file", "uhf16.pers"}, {"read_first", "no"}}, 400},
       }) {
    const auto [status, answer] = web_.send("POST", "/api/jobs", c.body);
    EXPECT_EQ(status, c.status) << c.body.dump() << " " << answer.dump();
  }
  EXPECT_EQ(web_.get_json("/api/jobs/12", 404).value("error", ""), "no job with that number");
  EXPECT_EQ(web_.send("POST", "/api/jobs/12/cancel", json::object()).first, 404);
  // None of the refused requests may have left a job behind, neither in the list nor in the
  // history.
  EXPECT_TRUE(web_.get_json("/api/jobs")["jobs"].empty());
  EXPECT_TRUE(web_.get_json("/api/history")["jobs"].empty());
}

TEST_F(WebApi, PortsNameTheSiteFilesPort) {
  const json ports = web_.get_json("/api/ports");
  // Only the start is fixed, as the text in the brackets depends on where the port's setting comes
  // from.
  EXPECT_EQ(ports["site"].get<std::string>().rfind("COM1 (", 0), 0u);
  // Which devices exist depends on the machine that runs the test, so only the shape is checked;
  // an empty list passes.
  EXPECT_TRUE(ports["devices"].is_array());
}

}  // namespace
}  // namespace radioprog
