// Small exports written by hand after each format's published layout; shared
// by the readers' tests and the imports through a real core.
#pragma once

#include <string>

namespace pelmora::core::testing {

// Kept apart so that a test can put a row of its own under it. It has to stay above kLastpassCsv,
// which reads it while being initialised.
inline const std::string kLastpassHeader = "url,username,password,totp,extra,name,grouping,fav\n";

inline const std::string kLastpassCsv = kLastpassHeader +
    "https://github.com/login,alice,\"pa,ss\"\"word\",JBSWY3DPEHPK3PXP,\"line one\nline two\",GitHub,Work\\Dev,1\r\n"
    "http://sn,,,,\"just text\",Diary,passkey,0\r\n"
    "http://group,,,,,Empty folder,Empty folder,0\r\n"
    ",,,,,,,\r\n";

// Seven entries: the first four are imported, while the unknown type 9, the deleted login and the
// bare string are skipped. The bank login lists its earlier passwords newest first, "mid" before
// "old", so a reader has to turn them round to store the oldest as version 1. Its stored passkey
// cannot be carried over and gives a warning of its own. The second folder bears the name of a
// reserved tag, which must not reach the note inside it.
inline const std::string kBitwardenJson = R"({"encrypted":false,
 "folders":[{"id":"f1","name":"Banking"},{"id":"f2","name":"passkey"}],
 "items":[
  {"id":"1","folderId":"f1","type":1,"name":"Bank","notes":"memo","favorite":true,
   "fields":[{"name":"pin","value":"1234","type":1},{"name":"color","value":"blue","type":0},
             {"name":"ok","value":"true","type":2},{"name":"link","value":null,"type":3,"linkedId":100}],
   "login":{"uris":[{"match":null,"uri":"https://bank.example"},{"match":3,"uri":"https://bank.example/exact"}],
            "username":"dave","password":"new","totp":"otpauth://totp/b?secret=XYZ",
            "fido2Credentials":[{"credentialId":"c1","rpId":"bank.example"}]},
   "passwordHistory":[{"lastUsedDate":"2023-02-01T00:00:00.000Z","password":"mid"},
                      {"lastUsedDate":"2023-01-01T00:00:00.000Z","password":"old"}],
   "creationDate":"2023-01-01T00:00:00.000Z","revisionDate":"2023-03-04T05:06:07.089Z"},
  {"id":"2","folderId":"f2","type":2,"name":"Wifi note","notes":"ssid home","secureNote":{"type":0}},
  {"id":"3","type":3,"name":"Card","notes":null,
   "card":{"cardholderName":"Dave","brand":"Mastercard","number":"5555444433331111","expMonth":"7","expYear":"2030","code":"321"}},
  {"id":"4","type":4,"name":"Me","notes":"id notes",
   "identity":{"title":"Mr","firstName":"Dave","middleName":null,"lastName":"Jones","email":"d@example.com",
               "phone":"+1 555","ssn":"000-11-2222","city":"Springfield"}},
  {"id":"5","type":9,"name":"Future thing"},
  {"id":"6","type":1,"name":"Deleted","deletedDate":"2023-01-01T00:00:00.000Z","login":{}},
  "garbage"
 ]})";

// Ends each record on a line of its own. The line break is part of the constant, so records can be
// joined by plain concatenation, and it must be defined before k1PifText, which is built from it.
inline const std::string k1PifSeparator = "***5642bee8-a5ff-11dc-8314-0800200c9a66***\n";

// The folder record comes first, and the login refers to it by folderUuid, so its title can become
// a tag. The login gives its address twice, and the card repeats its holder, number and code in a
// section, which lets a reader's test check that values are not doubled. A trashed note, a
// tombstone and a line that is not JSON stand before the router, so reading has to go on past
// them. Times are in seconds.
inline const std::string k1PifText =
    R"({"uuid":"F1","typeName":"system.folder.Regular","title":"Finance","createdAt":1,"updatedAt":1})" "\n" +
    k1PifSeparator +
    R"({"uuid":"A","typeName":"webforms.WebForm","title":"Example","location":"https://example.com/login","folderUuid":"F1","createdAt":1600000000,"updatedAt":1600000500,"faveIndex":1,"openContents":{"tags":["ai-readable","web"]},"secureContents":{"fields":[{"value":"bob","name":"email","type":"T","designation":"username"},{"value":"pw1","name":"password","type":"P","designation":"password"},{"value":"✓","name":"remember","type":"C"},{"value":"Sign in","name":"submit","type":"I"}],"URLs":[{"label":"website","url":"https://example.com/login"},{"label":"alt","url":"https://alt.example.com"}],"notesPlain":"hello","sections":[{"name":"","title":"","fields":[{"k":"concealed","n":"TOTP_1","t":"one-time password","v":"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP"},{"k":"string","n":"pet","t":"pet name","v":"rex"}]}]}})" "\n" +
    k1PifSeparator +
    R"({"uuid":"C","typeName":"wallet.financial.CreditCard","title":"Visa","secureContents":{"cardholder":"Alice","ccnum":"4111111111111111","cvv":"999","expiry_mm":"3","expiry_yy":"2029","sections":[{"name":"details","fields":[{"k":"string","n":"cardholder","t":"cardholder name","v":"Alice"},{"k":"string","n":"ccnum","t":"number","v":"4111111111111111"},{"k":"concealed","n":"cvv","t":"verification number","v":"999"},{"k":"monthYear","n":"expiry","t":"expiry date","v":202903},{"k":"date","n":"validFrom","t":"valid from","v":1577836800}]}]}})" "\n" +
    k1PifSeparator +
    R"({"uuid":"T","typeName":"securenotes.SecureNote","title":"Old","trashed":true,"secureContents":{"notesPlain":"x"}})" "\n" +
    k1PifSeparator +
    R"({"uuid":"X","typeName":"system.Tombstone","title":"gone"})" "\n" +
    k1PifSeparator +
    "{not json\n" +
    k1PifSeparator +
    R"({"uuid":"R","typeName":"wallet.computer.Router","title":"Home wifi","secureContents":{"network_name":"homenet","wireless_password":"wpw","notesPlain":""}})" "\n" +
    k1PifSeparator;

// Five items, all of which are imported. Documents are tied to the archive by documentId: doc1 has
// an entry there and doc2 has none, so "Missing file" arrives without its file and with a warning.
// The database's port is text that is no number, which must not cost the item. The first item's
// tags mix a reserved one with an ordinary one.
inline const std::string k1PuxData = R"({"accounts":[{"attrs":{"accountName":"Me"},"vaults":[{"attrs":{"name":"Personal"},"items":[
 {"uuid":"L","favIndex":1,"createdAt":1619467985,"updatedAt":1619468230,"state":"active","categoryUuid":"001",
  "details":{"loginFields":[{"value":"carol","name":"username","fieldType":"T","designation":"username"},
                            {"value":"pw2","name":"password","fieldType":"P","designation":"password"},
                            {"value":"","name":"go","fieldType":"B"}],
   "notesPlain":"n1",
   "sections":[{"title":"","fields":[
     {"title":"one-time password","id":"TOTP_x","value":{"totp":"otpauth://totp/y?secret=ABC"}},
     {"title":"recovery codes","id":"rc","value":{"concealed":"111 222"}},
     {"title":"link","id":"ref","value":{"reference":"abc"}}]}],
   "passwordHistory":[{"value":"older","time":1619467000},{"value":"oldest","time":1619466000}]},
  "overview":{"title":"Site","url":"https://site.example",
              "urls":[{"label":"","url":"https://site.example"},{"label":"other","url":"https://other.example"}],
              "tags":["passkey","personal"]}},
 {"uuid":"D","categoryUuid":"006","createdAt":1,"updatedAt":2,"state":"active",
  "details":{"notesPlain":"","documentAttributes":{"fileName":"scan.pdf","documentId":"doc1","decryptedSize":5}},
  "overview":{"title":"Scan"}},
 {"uuid":"S","categoryUuid":"114","state":"active",
  "details":{"sections":[{"fields":[{"title":"private key","id":"private_key",
     "value":{"sshKey":{"privateKey":"-----BEGIN OPENSSH-----","metadata":{"publicKey":"ssh-ed25519 AAAA","fingerprint":"SHA256:abc","keyType":"ed25519"}}}}]}]},
  "overview":{"title":"Key"}},
 {"uuid":"M","categoryUuid":"003","state":"active",
  "details":{"notesPlain":"note with file","sections":[{"fields":[{"title":"file","id":"f","value":{"file":{"fileName":"missing.txt","documentId":"doc2"}}}]}]},
  "overview":{"title":"Missing file"}},
 {"uuid":"Z","categoryUuid":"102","state":"active",
  "details":{"sections":[{"fields":[
     {"title":"server","id":"hostname","value":{"string":"db.example"}},
     {"title":"port","id":"port","value":{"string":"not-a-port"}},
     {"title":"database","id":"database","value":{"string":"main"}},
     {"title":"username","id":"username","value":{"string":"dba"}},
     {"title":"password","id":"password","value":{"concealed":"dbpw"}}]}]},
  "overview":{"title":"DB"}}
]}]}]})";

// Its 13 bytes differ from the decryptedSize of 5 that k1PuxData states for the document, so a
// test that expects the length of this text shows that the size comes from the data itself.
inline const std::string k1PuxAttachment = "%PDF-1.4 scan";

} // namespace pelmora::core::testing
