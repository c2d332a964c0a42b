// Realistic logins as a Bitwarden export, for vaults too large to fill one
// CreateItem at a time (100 000 items take about 25 minutes that way; an
// import writes a whole batch in one transaction). Each login has what the
// 10 000-item benchmarks' logins have: title, user name, password, one URL,
// notes, a folder tag and one custom field.
#pragma once

#include <string>

namespace pelmora::bench {

// Logins first .. first + count - 1, numbered as the CreateItem benchmarks number theirs.
inline std::string bitwardenLogins(int first, int count)
{
    std::string out = R"({"encrypted":false,"folders":[{"id":"w","name":"work"},{"id":"h","name":"home"}],"items":[)";
    out.reserve(out.size() + std::size_t(count) * 360);
    for (int i = first; i < first + count; ++i) {
        const std::string n = std::to_string(i);
        if (i != first)
            out += ',';
        out += R"({"type":1,"name":"Site )" + n + R"(","folderId":")" + (i % 3 ? "w" : "h")
            + R"(","notes":"notes for item )" + n + R"(","login":{"username":"user)" + n
            + R"(@example.com","password":"correct-horse-)" + std::to_string(std::int64_t(i) * 7919)
            + R"(","uris":[{"uri":"https://site)" + n + R"(.example.com/login"}]},"fields":[{"name":"Recovery email","value":"backup)"
            + n + R"(@example.org","type":0}]})";
    }
    out += "]}";
    return out;
}

} // namespace pelmora::bench
