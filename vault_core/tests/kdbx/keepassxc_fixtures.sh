#!/bin/sh
# Writes KeePass databases with Debian's keepassxc-cli for the import tests:
# one document imported under a password with a new key file, and under the
# key file alone. Exits 77 when keepassxc-cli is missing, so the test can skip.
set -eu
command -v keepassxc-cli >/dev/null 2>&1 || exit 77
out=$1
cat > "$out/document.xml" <<'XML'
<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<KeePassFile><Meta><Generator>test</Generator>
<Binaries><Binary ID="0">aWQgY2FyZCBzY2Fu</Binary></Binaries>
<RecycleBinEnabled>True</RecycleBinEnabled><RecycleBinUUID>AAAAAAAAAAAAAAAAAAAAAQ==</RecycleBinUUID></Meta>
<Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>Root</Name>
<Group><UUID>AAAAAAAAAAAAAAAAAAAABA==</UUID><Name>Work</Name>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Tags>dev;ops</Tags>
<Times><CreationTime>2020-09-13T12:26:40Z</CreationTime><LastModificationTime>2022-04-15T05:20:00Z</LastModificationTime></Times>
<String><Key>Title</Key><Value>GitHub</Value></String>
<String><Key>UserName</Key><Value>alice</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">hunter2 密码</Value></String>
<String><Key>URL</Key><Value>https://github.com/login</Value></String>
<String><Key>Notes</Key><Value>line1
line2</Value></String>
<String><Key>Recovery PIN</Key><Value ProtectInMemory="True">4321</Value></String>
<String><Key>otp</Key><Value ProtectInMemory="True">otpauth://totp/GitHub:alice?secret=JBSWY3DPEHPK3PXP&amp;issuer=GitHub</Value></String>
<Binary><Key>id.txt</Key><Value Ref="0"/></Binary>
<History><Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID>
<Times><CreationTime>2020-09-13T12:26:40Z</CreationTime><LastModificationTime>2021-01-01T00:00:00Z</LastModificationTime></Times>
<String><Key>Title</Key><Value>GitHub</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">old password</Value></String></Entry></History>
</Entry></Group>
<Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Recycle Bin</Name>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAABw==</UUID><String><Key>Title</Key><Value>Old bank</Value></String></Entry></Group>
</Group></Root></KeePassFile>
XML
printf 'secret\nsecret\n' | keepassxc-cli import -q -p -t 100 --set-key-file "$out/key.keyx" \
  "$out/document.xml" "$out/both.kdbx" >/dev/null
keepassxc-cli import -q -t 100 --set-key-file "$out/key.keyx" "$out/document.xml" "$out/key_only.kdbx" </dev/null >/dev/null
