#!/usr/bin/perl
# Values as generic Perl DBI code reads and writes them, through Debian's
# DBD::ODBC (built without Unicode support, so it uses the narrow entry points
# and UTF-8 bytes) and the unixODBC driver manager: text outside ASCII in
# CHAR, VARCHAR and LONG VARCHAR columns whose buffers DBD::ODBC sizes from
# the description, LOBs read in pieces with odbc_lob_read, the server's
# column descriptions, and narrow text that is not UTF-8.
use strict;
use warnings;

use DBI qw(:sql_types);
use Test::More;

use FindBin;
use lib $FindBin::Bin;
use TavlorLive;

my %server = TavlorLive::setup();

# A fetch or LOB read that never ends fails the run instead of hanging it.
$SIG{ALRM} = sub { die "no answer within 120 s\n" };
alarm 120;

my $dbh = TavlorLive::connect_dsn(\%server, '', LongReadLen => 200000);
sub drop { TavlorLive::quietly($dbh, "DROP TABLE $_[0]") }
sub hex_of { return unpack('H*', $_[0] // '') }

# Text outside ASCII, as UTF-8 bytes (what the narrow entry points carry).
my $e_acute = "\xC3\xA9";          # é: 2 bytes, 1 UTF-16 unit
my $euro    = "\xE2\x82\xAC";      # €: 3 bytes, 1 unit
my $cjk     = "\xE4\xB8\xAD\xE6\x96\x87"; # 中文: 3 bytes a character
my $emoji   = "\xF0\x9F\x98\x80";  # 😀: 4 bytes, 2 units

# CHAR, VARCHAR and LONG VARCHAR filled to their declared length (in UTF-16
# units) with each kind of character: the fetch buffers DBD::ODBC sizes from
# the display size must hold them whole.
drop('PL_TEXT');
$dbh->do('CREATE TABLE PL_TEXT (ID INT, C CHAR(6), V VARCHAR(6), L LONG VARCHAR)');
my %values = (
    1 => $e_acute x 6,
    2 => $euro x 6,
    3 => $cjk x 3,
    4 => $emoji x 3,
    5 => "a$e_acute$euro$emoji",
    6 => $e_acute,
);
my $ins = $dbh->prepare('INSERT INTO PL_TEXT VALUES (?, ?, ?, ?)');
for my $id (sort keys %values) {
    my $v = $values{$id};
    $ins->execute($id, $v, $v, $v x 1000);
}
my $rows = $dbh->selectall_arrayref('SELECT ID, C, V, L FROM PL_TEXT ORDER BY ID');
is(scalar(@$rows), scalar(keys %values), 'every row fetched');
for my $row (@$rows) {
    my ($id, $c, $v, $l) = @$row;
    my $want = $values{$id};
    # CHAR pads to six characters with blanks; the emoji take two units each.
    (my $unpadded = $c) =~ s/ +$//;
    is(hex_of($unpadded), hex_of($want), "CHAR row $id round-trips");
    is(hex_of($v), hex_of($want), "VARCHAR row $id round-trips");
    is(length($l), length($want) * 1000, "LONG VARCHAR row $id has every byte");
    is(hex_of($l), hex_of($want x 1000), "LONG VARCHAR row $id round-trips");
}
my ($padded) = $dbh->selectrow_array('SELECT C FROM PL_TEXT WHERE ID = 6');
is(hex_of($padded), hex_of("$e_acute     "), 'CHAR(6) holding one character: it and five blanks');

# LOBs read in pieces: every piece is delivered and the pieces join up.
drop('PL_LOB');
$dbh->do('CREATE TABLE PL_LOB (B BLOB(1M), CL CLOB(1M))');
my $blob = join('', map { chr($_ % 256) } 0 .. 19999);
my $clob = ("x$e_acute$euro$emoji" x 2000);
my $lob_ins = $dbh->prepare('INSERT INTO PL_LOB VALUES (?, ?)');
$lob_ins->bind_param(1, $blob, SQL_LONGVARBINARY);
$lob_ins->bind_param(2, $clob, SQL_LONGVARCHAR);
$lob_ins->execute;
for my $piece (1000, 4096, 7) {
    my $sth = $dbh->prepare('SELECT B, CL FROM PL_LOB', {odbc_lob_read => 1});
    $sth->execute;
    $sth->bind_col(1, undef, {TreatAsLOB => 1});
    $sth->bind_col(2, undef, {TreatAsLOB => 1});
    ok($sth->fetch, "LOB row fetched (pieces of $piece)");
    for my $case ([1, $blob, SQL_BINARY, 'BLOB'], [2, $clob, SQL_CHAR, 'CLOB']) {
        my ($col, $want, $type, $name) = @$case;
        my ($got, $buf, $len, $calls) = ('', undef, 0, 0);
        while (($len = $sth->odbc_lob_read($col, \$buf, $piece, {TYPE => $type})) > 0) {
            $got .= substr($buf, 0, $len);
            last if ++$calls > 30000;
        }
        is(length($got), length($want), "$name read in pieces of $piece: every byte");
        ok($got eq $want, "$name read in pieces of $piece: the same bytes");
    }
    $sth->finish;
}

# The server's description of the columns.
drop('PL_DESC');
$dbh->do('CREATE TABLE PL_DESC (ID INT GENERATED ALWAYS AS IDENTITY, N VARCHAR(5) NOT NULL, '
         . 'CL CLOB(1K), BL BLOB(1K))');
my $desc = $dbh->prepare('SELECT ID, N, CL, BL FROM PL_DESC');
$desc->execute;
is_deeply([map { $_ ? 1 : 0 } @{$desc->{NULLABLE}}], [0, 0, 1, 1], 'nullability is the server\'s');
is(join(',', map { $desc->{PRECISION}[$_] } 0 .. 1), '10,5', 'column sizes stay in characters');
$desc->finish;

# Narrow text that is not UTF-8 (Latin-1 'é') is refused, and nothing is stored.
drop('PL_LATIN');
$dbh->do('CREATE TABLE PL_LATIN (V VARCHAR(20))');
{
    local $dbh->{RaiseError} = 0;
    my $n = $dbh->do("INSERT INTO PL_LATIN VALUES ('caf\xE9')");
    ok(!defined $n, 'SQL text with a Latin-1 byte fails');
    is($dbh->state, '22018', 'with 22018');
    like($dbh->errstr, qr/byte 34 \(0xE9\)/, 'naming the byte');
    my $p = $dbh->prepare('INSERT INTO PL_LATIN VALUES (?)');
    ok(!$p->execute("caf\xE9"), 'a Latin-1 parameter fails');
    is($p->state, '22018', 'with 22018');
}
is($dbh->selectrow_array('SELECT COUNT(*) FROM PL_LATIN'), 0, 'nothing was stored');

drop($_) for qw(PL_TEXT PL_LOB PL_DESC PL_LATIN);
$dbh->disconnect;
alarm 0;
done_testing();
