#include "ScriptingCore/URI.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <stdexcept>

namespace {

using PF::URI;

// The query pairs as "k=v;k=v", in key order.
std::string query_text(const URI& u) {
    std::string out;
    for (const auto& pair : u.query_data) {
        out += (out.empty() ? "" : ";") + pair.first + "=" + pair.second;
    }
    return out;
}

struct parse_case {
    const char* url;
    const char* protocol;
    const char* login;
    const char* domain;
    unsigned port;
    const char* path;
    const char* query;
    const char* fragment;
    const char* printed;          // toString(true)
    const char* printed_no_host;  // toString(false)
};

const parse_case parse_cases[] = {
    {"http://www.example.com/a/b.html", "http", "", "www.example.com", 0, "/a/b.html", "", "",
     "http://www.example.com/a/b.html", "/a/b.html"},
    {"HTTPS://User@Example.COM:8443/A?b=1#Frag", "https", "User", "example.com", 8443, "/A", "b=1",
     "Frag", "https://User@example.com:8443/A?b=1#Frag", "/A?b=1#Frag"},
    // a login and a port, whatever their lengths
    {"ftp://a:b@h:1/", "ftp", "a:b", "h", 1, "/", "", "", "ftp://a:b@h:1/", "/"},
    {"ftp://averylonglogin@averylonghostname.example.org:65535/x", "ftp", "averylonglogin",
     "averylonghostname.example.org", 65535, "/x", "", "",
     "ftp://averylonglogin@averylonghostname.example.org:65535/x", "/x"},
    // a host without a path gets "/"
    {"http://example.com", "http", "", "example.com", 0, "/", "", "", "http://example.com/", "/"},
    // the query or the fragment ends the host even without a path
    {"http://example.com?q=1", "http", "", "example.com", 0, "/", "q=1", "",
     "http://example.com/?q=1", "/?q=1"},
    {"http://example.com:81#top", "http", "", "example.com", 81, "/", "", "top",
     "http://example.com:81/#top", "/#top"},
    // without "://": no protocol, the text up to the first "/" is the domain
    {"example.com/a/b", "", "", "example.com", 0, "/a/b", "", "", "://example.com/a/b", "/a/b"},
    // a backslash also starts the path
    {"http://h\\dir", "http", "", "h", 0, "\\dir", "", "", "http://h%5cdir", "%5cdir"},
    // file URLs are all path; query and fragment still split off
    {"file:///tmp/a b.txt?x=1#f", "file", "", "", 0, "/tmp/a b.txt", "x=1", "f",
     "file:///tmp/a%20b.txt?x=1#f", "/tmp/a%20b.txt?x=1#f"},
    {"file://host:99/p", "file", "", "", 0, "host:99/p", "", "", "file://host%3a99/p",
     "host%3a99/p"},
    // the path is decoded, the fragment is not; an empty value keeps its "="
    {"http://h/a%20b%2Fc?k=&v=%41#x%20y", "http", "", "h", 0, "/a b/c", "k=;v=A", "x%20y",
     "http://h/a%20b/c?k=&v=A#x%20y", "/a%20b/c?k=&v=A#x%20y"},
    // port 0 means no port
    {"http://h:0/", "http", "", "h", 0, "/", "", "", "http://h/", "/"},
    {"http://h:00080/", "http", "", "h", 80, "/", "", "", "http://h:80/", "/"},
};

TEST(uri, parses_into_its_parts_and_prints_back) {
    for (const parse_case& c : parse_cases) {
        const URI u = URI::fromString(c.url);
        EXPECT_EQ(u.protocol, c.protocol) << c.url;
        EXPECT_EQ(u.login, c.login) << c.url;
        EXPECT_EQ(u.domain, c.domain) << c.url;
        EXPECT_EQ(u.port, c.port) << c.url;
        EXPECT_EQ(u.path, c.path) << c.url;
        EXPECT_EQ(query_text(u), c.query) << c.url;
        EXPECT_EQ(u.fragment, c.fragment) << c.url;
        EXPECT_EQ(u.toString(true), c.printed) << c.url;
        EXPECT_EQ(u.toString(false), c.printed_no_host) << c.url;
        // What it prints parses back to it, but for a path begun by a backslash: the backslash
        // is printed encoded and no longer ends the host.
        if (u.path[0] != '\\') {
            EXPECT_TRUE(URI(u.toString(true)) == u) << c.url;
        }
    }
}

TEST(uri, the_port_is_a_decimal_number_from_0_to_65535_or_an_error) {
    const char* refused[] = {
        "http://h:/",
        "http://h:x/",
        "http://h:80x/",
        "http://h: 80/",
        "http://h:+80/",
        "http://h:-1/",
        "http://h:-65456/",
        "http://h:65536/",
        "http://h:70000/",
        "http://h:4294967376/",
        "http://h:99999999999999999999999/",
        "http://u@h:8080:1/",
    };
    for (const char* url : refused) EXPECT_THROW(URI u(url), boost::bad_lexical_cast) << url;
    EXPECT_EQ(URI("http://h:65535/").port, 65535);
    EXPECT_EQ(URI("http://h:1").port, 1);
}

TEST(uri, a_protocol_of_other_characters_is_refused) {
    for (const char* url : {"ht-tp://h/", "ht tp://h/", "h\xc3\xa9://h/", "a.b://c"}) {
        try {
            URI u(url);
            ADD_FAILURE() << url << " parsed";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "URI: invalid characters in protocol part") << url;
        }
    }
}

TEST(uri, query_pairs) {
    struct query_case {
        const char* query;
        const char* pairs;
    };
    const query_case cases[] = {
        {"a=1&b=2", "a=1;b=2"},
        {"b=2&&&a=1", "a=1;b=2"},  // runs of "&" count as one
        {"&a=1&", "a=1"},          // nor make an empty pair at either end
        {"a==1", "a=1"},           // runs of "=" count as one
        {"a=1=2", "a=1"},          // parts after the value are dropped
        {"a", "a="},
        {"=v", "=v"},
        {"a=1&a=2", "a=2"},         // the later value wins
        {"%61%3d=%26", "a\x3d=&"},  // keys and values decoded after splitting
        {"", ""},
    };
    for (const query_case& c : cases) {
        URI u;
        u.parse_query_data(c.query);
        EXPECT_EQ(query_text(u), c.pairs) << '"' << c.query << '"';
    }

    URI u("http://h/?a=1");
    u.parse_query_data("b=2&a=3");  // adds to what is there
    EXPECT_EQ(query_text(u), "a=3;b=2");
    EXPECT_EQ(u.toString(false), "/?a=3&b=2");
}

TEST(uri, encode_and_decode) {
    struct code_case {
        std::string plain;
        std::string encoded;
    };
    const code_case cases[] = {
        {"AZaz09!$'()*+,-./_", "AZaz09!$'()*+,-./_"},
        {"a b", "a%20b"},
        {"\xc3\xa9", "%c3%a9"},
        {"?#&=%:@~;\"", "%3f%23%26%3d%25%3a%40%7e%3b%22"},
        {std::string("\0\x7f\xff", 3), "%00%7f%ff"},
        {"", ""},
    };
    for (const code_case& c : cases) {
        EXPECT_EQ(URI::url_encode(c.plain), c.encoded) << c.plain;
        EXPECT_EQ(URI::url_decode(c.encoded), c.plain) << c.encoded;
    }

    struct decode_case {
        const char* in;
        const char* out;
    };
    const decode_case malformed[] = {
        {"100%", "100%"},       {"%4", "%4"},     {"a%4", "a%4"},
        {"%zz", "%zz"},         {"%4g1", "%4g1"}, {"a+b", "a+b"},  // "+" is not a blank
        {"%%41", "%A"},         {"%2541", "%41"},                  // decoded once only
        {"%C3%A9", "\xc3\xa9"},
    };
    for (const decode_case& c : malformed) EXPECT_EQ(URI::url_decode(c.in), c.out) << c.in;
}

TEST(uri, compares_every_field) {
    const URI base("http://u@h:81/p?a=1#f");
    EXPECT_TRUE(base == URI("HTTP://u@H:81/p?a=1#f"));      // protocol and domain are lower-cased
    EXPECT_TRUE(base == URI("http://u@h:81/%70?a=%31#f"));  // path and query compare decoded
    const char* different[] = {
        "https://u@h:81/p?a=1#f", "http://U@h:81/p?a=1#f", "http://u@g:81/p?a=1#f",
        "http://u@h:82/p?a=1#f",  "http://u@h:81/P?a=1#f", "http://u@h:81/p?a=2#f",
        "http://u@h:81/p?a=1#F",  "http://u@h:81/p#f",     "http://u@h:81/p?a=1",
    };
    for (const char* url : different) EXPECT_FALSE(base == URI(url)) << url;
}

TEST(uri, path_edits_and_file_name) {
    struct append_case {
        const char* path;
        const char* component;
        const char* result;
    };
    const append_case appends[] = {
        {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"}, {"/a", "b/c", "/a/b/c"}, {"/a/", "", "/a/"},
        {"/", "b", "/b"},     {"", "b", "/b"},      {"/a/", "/b/", "/a/b/"},
    };
    for (const append_case& c : appends) {
        URI u;
        u.path = c.path;
        u.appendPathComponent(c.component);
        EXPECT_EQ(u.path, c.result) << c.path << " + " << c.component;
    }

    struct name_case {
        const char* path;
        const char* name;
    };
    const name_case names[] = {
        {"/a/b.txt", "b.txt"}, {"/a/", ""}, {"", ""}, {"b.txt", "b.txt"}, {"/", ""}, {"/x", "x"},
    };
    for (const name_case& c : names) {
        URI u;
        u.path = c.path;
        EXPECT_EQ(u.filename(), c.name) << c.path;
    }
}

TEST(uri, registered_local_hosts_resolve_to_their_address) {
    URI::resetValidLocalhost();
    EXPECT_FALSE(URI("http://localhost/").isLocalhost());  // not registered
    URI::registerValidLocalhost("localhost", "");
    EXPECT_EQ(URI::m_lhMap["localhost"], "127.0.0.1");
    EXPECT_TRUE(URI("http://localhost:8080/x").isLocalhost());
    URI::registerValidLocalhost("localhost", "10.9.8.7");  // resolves elsewhere
    EXPECT_FALSE(URI("http://localhost/").isLocalhost());
    URI::resetValidLocalhost();
    EXPECT_TRUE(URI::m_lhMap.empty());
}

}  // namespace
