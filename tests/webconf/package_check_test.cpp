// What an upgrade package may hold: archives made by GNU tar as a package maker (or
// an attacker) would, and headers written by hand for what GNU tar will not write.
#include "package_check.h"

#include "run_command.h"
#include "temp_box_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One ustar header and its content, padded to whole blocks.
std::string Member(const std::string &name, char type, const std::string &content = "",
                   const std::string &link = "", const std::string &prefix = "")
{
    // Zero bytes everywhere, so a field that is not filled, or is filled only in part, ends in a
    // terminator.
    std::string block(512, '\0');
    // The name field holds 100 bytes, and a longer name is cut here. To carry one, a test puts a
    // long name or pax member in front.
    memcpy(&block[0], name.data(), std::min<size_t>(name.size(), 100));
    memcpy(&block[345], prefix.data(), std::min<size_t>(prefix.size(), 155));
    memcpy(&block[100], "0000644", 7);
    memcpy(&block[108], "0000000", 7);
    memcpy(&block[116], "0000000", 7);
    // Eleven octal digits and a terminator: the 10 bytes of the install script give 00000000012.
    snprintf(&block[124], 12, "%011o", static_cast<unsigned>(content.size()));
    memcpy(&block[136], "00000000000", 11);
    block[156] = type;
    memcpy(&block[157], link.data(), std::min<size_t>(link.size(), 100));
    // The literal is split because \0 followed by 00 would be read as one octal escape, and the 8
    // bytes of magic and version would come out wrong.
    memcpy(&block[257], "ustar\0" "00", 8);
    // The checksum is taken with its own field full of spaces, so this must come after every other
    // field is set. A field written later would make the header invalid.
    memset(&block[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block)
        sum += c;
    // Six octal digits and a terminator go in; the eighth byte keeps its space from above.
    snprintf(&block[148], 8, "%06o", sum);
    std::string padded = content;
    // Rounds up to whole blocks: 10 bytes become (10 + 511) / 512 * 512 = 512, and empty content
    // stays at 0 and adds no block.
    padded.resize((content.size() + 511) / 512 * 512, '\0');
    return block + padded;
}

// Two zero blocks mark the end of a tar archive. The case without end blocks passes a bare member
// to the check instead.
std::string Archive(const std::vector<std::string> &members)
{
    std::string tar;
    for (const std::string &m : members)
        tar += m;
    return tar + std::string(1024, '\0');
}

std::string Pax(const std::string &key, const std::string &value)
{
    std::string record = " " + key + "=" + value + "\n";
    size_t length = record.size() + 1;
    // The length at the front of a pax record counts its own digits, so it is searched for. For
    // mtime and 1.5 the rest is 11 bytes: 12 fails because 2 + 11 is 13, and 13 fits, giving "13
    // mtime=1.5".
    while (std::to_string(length).size() + record.size() != length)
        length++;
    return std::to_string(length) + record;
}

// The check on the whole stream, fed in pieces of piece bytes.
bool Check(const std::string &tar, size_t piece, std::string *why)
{
    TarMemberCheck check;
    bool fed = true;
    // Stops at the first piece that is refused; the last piece may be shorter than the others.
    for (size_t at = 0; fed && at < tar.size(); at += piece)
        fed = check.Feed(tar.data() + at, std::min(piece, tar.size() - at));
    // Finish runs only when every piece was taken. An archive that merely stops too early has
    // nothing wrong in the bytes it does have, so that can be told only at the end.
    bool ok = fed && check.Finish();
    *why = check.Why();
    return ok;
}

TEST(TarMemberCheckTest, HandWrittenHeaders)
{
    const std::string file = Member("upgrade_app/install.sh", '0', "#!/bin/sh\n");
    struct Case {
        const char *what;
        std::string tar;
        const char *why;  // null: accepted
    };
    // The first byte of the name is changed after the checksum was worked out, so the two no
    // longer agree.
    std::string badSum = Archive({file});
    badSum[0] = 'x';
    // The path is the prefix, a slash and the name, so the same harmless name is accepted under
    // one prefix and refused under the other.
    const std::string prefixed = Member("install.sh", '0', "x", "", "upgrade_app");
    const std::string escapingPrefix = Member("install.sh", '0', "x", "", "../etc");
    // A long name or pax member renames the one after it, so the verdict must follow the new path.
    // The pax case that stays inside is accepted although its header says ../short, and the long
    // name ../aaa is refused although its header says short. The malformed record claims 99 bytes
    // and has 10. The short archive of 700 bytes keeps the header and 188 bytes of the content
    // block. A zero type byte is the old mark of a plain file.
    const Case cases[] = {
        {"files and folders", Archive({Member("upgrade_app/", '5'), file, Member("upgrade_app/b", '\0', "b")}), nullptr},
        {"a prefixed path", Archive({Member("upgrade_app/", '5'), prefixed}), nullptr},
        {"no members at all", std::string(1024, '\0'), nullptr},
        {"symbolic link", Archive({Member("upgrade_app/l", '2', "", "/etc")}), "is a link"},
        {"hard link", Archive({Member("upgrade_app/h", '1', "", "/etc/passwd")}), "is a link"},
        {"device", Archive({Member("upgrade_app/d", '3')}), "neither a file nor a folder"},
        {"fifo", Archive({Member("upgrade_app/p", '6')}), "neither a file nor a folder"},
        {"absolute path", Archive({Member("/etc/x", '0', "x")}), "would leave"},
        {"dot-dot step", Archive({Member("upgrade_app/../../etc/x", '0', "x")}), "would leave"},
        {"dot-dot alone", Archive({Member("..", '5')}), "would leave"},
        {"dot-dot in the prefix", Archive({escapingPrefix}), "would leave"},
        {"GNU long name leaving", Archive({Member("././@LongLink", 'L', "../" + std::string(120, 'a')),
                                           Member("short", '0', "x")}), "would leave"},
        {"GNU long name inside", Archive({Member("././@LongLink", 'L', "upgrade_app/" + std::string(120, 'a')),
                                          Member("short", '0', "x")}), nullptr},
        {"pax path leaving", Archive({Member("pax", 'x', Pax("path", "/etc/cron.d/x")), Member("short", '0', "x")}),
         "would leave"},
        {"pax path inside", Archive({Member("pax", 'x', Pax("mtime", "1.5") + Pax("path", "upgrade_app/x")),
                                     Member("../short", '0', "x")}), nullptr},
        {"pax record malformed", Archive({Member("pax", 'x', "99 path=x\n"), file}), "malformed"},
        {"checksum wrong", badSum, "checksum"},
        {"cut short in a member", Archive({file}).substr(0, 700), "ends early"},
        {"no end blocks", file, "ends early"},
        {"random bytes", std::string(3000, '\x5a'), "checksum"},
    };
    for (const Case &c : cases) {
        // Pieces of 1 and 7 bytes split headers and contents at odd places, 512 matches the
        // blocks, and 1 MiB hands over each of these archives in one call. The verdict and the
        // reason must be the same.
        for (size_t piece : {1u, 7u, 512u, 1u << 20}) {
            std::string why;
            EXPECT_EQ(Check(c.tar, piece, &why), c.why == nullptr) << c.what << " in pieces of " << piece;
            if (c.why != nullptr) {
                // Only a part of the reason is compared, so its wording may grow around these
                // words.
                EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
            }
        }
    }
}

// Packages as GNU tar makes them, checked through gzip from a descriptor.
TEST(TarMemberCheckTest, PackagesMadeByTar)
{
    TempBoxRoot box;
    box.Write("/pkg/upgrade_app/install.sh", "#!/bin/sh\n");
    // With 150 characters this name does not fit the header's 100-byte field, so tar has to use
    // the long name form of the format it is told to write.
    box.Write("/pkg/upgrade_app/" + std::string(150, 'n'), "long name\n");
    ASSERT_EQ(symlink("/etc", box.Path("/pkg/upgrade_app/etc").c_str()), 0);
    // A second name for the same file. tar stores the first name it meets as a file and the second
    // as a link to it, so the hard link case must list install.sh before again; alone, again would
    // be stored as a plain file.
    ASSERT_EQ(link(box.Path("/pkg/upgrade_app/install.sh").c_str(), box.Path("/pkg/upgrade_app/again").c_str()), 0);
    const std::string pkg = box.Root() + "/pkg";
    struct Case {
        const char *what;
        std::vector<std::string> tar;  // the archive's members, relative to pkg
        bool safe;
    };
    const Case cases[] = {
        {"files, GNU form with a long name", {"--format=gnu", "upgrade_app/install.sh", "upgrade_app/" + std::string(150, 'n')}, true},
        {"files, pax form with a long name", {"--format=pax", "upgrade_app/install.sh", "upgrade_app/" + std::string(150, 'n')}, true},
        {"a symbolic link", {"upgrade_app/etc"}, false},
        {"a hard link", {"upgrade_app/install.sh", "upgrade_app/again"}, false},
        {"a link in the pax form", {"--format=pax", "upgrade_app/etc"}, false},
    };
    for (const Case &c : cases) {
        // Each case overwrites the same archive. The -C option makes the member names relative to
        // pkg, so they start with upgrade_app/.
        std::vector<std::string> argv = {"tar", "-czf", box.Path("/p.tar.gz"), "-C", pkg};
        argv.insert(argv.end(), c.tar.begin(), c.tar.end());
        ASSERT_EQ(kes::test::RunCommand(argv), 0) << c.what;
        // A fresh descriptor for each archive, so the check reads from the start. The test opened
        // it and closes it.
        int fd = open(box.Path("/p.tar.gz").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string why;
        EXPECT_EQ(PackageMembersSafe(fd, &why), c.safe) << c.what << ": " << why;
        close(fd);
    }
    // Not gzip at all, and gzip of something that is not tar.
    box.Write("/junk", std::string(3000, '\x17'));
    // The path is passed as the argument after the script, which the shell sees as $0, so it needs
    // no quoting inside the script text.
    ASSERT_EQ(kes::test::RunCommand({"sh", "-c", "echo not a tar archive | gzip -c >\"$0\"", box.Path("/text.gz")}), 0);
    for (const char *path : {"/junk", "/text.gz"}) {
        int fd = open(box.Path(path).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string why;
        EXPECT_FALSE(PackageMembersSafe(fd, &why)) << path;
        // A refusal has to come with a reason, even when the input could not be read as a package
        // at all.
        EXPECT_FALSE(why.empty()) << path;
        close(fd);
    }
}

} // namespace
