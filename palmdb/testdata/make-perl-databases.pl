#!/usr/bin/perl
# Writes the two databases the listing tests read, with Palm::PDB and
# Palm::Raw (Debian's libpalm-perl), a Palm database writer the palmkeys
# code shares nothing with:
#
#   perl-records.pdb     record database: app and sort info, four records
#                        (one of 0 bytes, one marked deleted)
#   perl-resources.prc   resource database: four resources, one a small
#                        8-bit Palm bitmap, one with a type of odd bytes
#
# The generated files are kept in the source tree; the tests do not run
# Perl. Run from this folder to make them again:
#   perl make-perl-databases.pl
# Every date and the unique id seed are fixed, so the files come out the
# same each time. Palm::PDB writes dates as Unix times plus the 1904 offset,
# and two NUL bytes of filler behind the entry list.
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;

my $created = 1000000000;  # 2001-09-09 01:46:40
my $modified = 1100000000; # 2004-11-09 11:33:20

sub fix_dates {
  my ($pdb) = @_;
  # append_Record and append_Resource set the modification time to now.
  $pdb->{ctime} = $created;
  $pdb->{mtime} = $modified;
}

my $records = Palm::Raw->new({
  name => "Perl records",
  type => "DATA",
  creator => "PlPm",
  version => 2,
  modnum => 5,
  uniqueIDseed => 0x00123000,
  ctime => $created,
  mtime => $modified,
  attributes => { Backup => 1, OKToInstallNewer => 1 },
});
$records->{appinfo} = "APPINFO-BLOCK";
$records->{sort} = "SORT";
$records->append_Record({ id => 0x123401, category => 3, attributes => { Dirty => 1 },
                          data => "hello, palm" });
$records->append_Record({ id => 0x123402, category => 0, attributes => { Secret => 1 },
                          data => join("", map { chr(65 + $_ % 26) } 0 .. 39) });
# Palm::PDB warns about a record of 0 bytes but writes it.
$records->append_Record({ id => 0x123403, category => 15, attributes => {}, data => "" });
$records->append_Record({ id => 0x123404, category => 0, attributes => { Delete => 1 },
                          data => "gone" });
fix_dates($records);
$records->Write("perl-records.pdb");

my $resources = Palm::Raw->new({
  name => "Perl resources",
  type => "rsrc",
  creator => "PlPm",
  version => 1,
  uniqueIDseed => 0x00456000,
  ctime => $created,
  mtime => $modified,
  attributes => { ResDB => 1, Hidden => 1 },
});
# A 4 x 2 bitmap as palettize writes it: 24-byte little-endian header
# (version byte 0x83, 8 bits a pixel, density 144), one index a pixel.
my $bitmap = pack("v v v v C C C C C C v V V", 4, 2, 4, 0, 8, 0x83, 24, 0, 0, 0, 144, 0, 0)
  . pack("C*", 0, 125, 255, 77, 229, 1, 107, 77);
$resources->append_Resource({ type => "tSTR", id => 1000, data => "Hello" });
$resources->append_Resource({ type => "tver", id => 1, data => "1.0\0" });
$resources->append_Resource({ type => "Tbmp", id => 2000, data => $bitmap });
$resources->append_Resource({ type => "a/b\x01", id => 7, data => "odd" });
fix_dates($resources);
$resources->Write("perl-resources.prc");
