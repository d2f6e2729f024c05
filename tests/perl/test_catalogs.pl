#!/usr/bin/perl
# The catalog functions as generic Perl DBI code calls them, through Debian's
# DBD::ODBC and the unixODBC driver manager: the table names DBI builds, the
# lists of schemas and table types, columns, keys in every shape, index
# statistics and typed literals.
use strict;
use warnings;

use DBI qw(:sql_types);
use Fcntl qw(:flock);
use Test::More;

use FindBin;
use lib $FindBin::Bin;
use TavlorLive;

my %server = TavlorLive::setup();

# The schemas are the server's, shared by every process testing against it:
# one run at a time owns them.
my $lockPath = ($server{root} || '/tmp') . "/catalog-perl-$server{port}.lock";
open(my $lock, '>>', $lockPath) or die "$lockPath: $!";
flock($lock, LOCK_EX) or die "lock: $!";

my $dbh = TavlorLive::connect_dsn(\%server);

# DBI_1 and DBIX1: names that LIKE cannot tell apart.
my @drop = ('DROP TABLE DBI_1.C1', 'DROP TABLE DBI_1.C2', 'DROP TABLE DBI_1.P', 'DROP TABLE DBIX1.P',
            'DROP TABLE DBI_1.D', 'DROP SCHEMA DBI_1 RESTRICT', 'DROP SCHEMA DBIX1 RESTRICT');
sub dropAll { TavlorLive::quietly($dbh, @drop) }
dropAll();
$dbh->do($_) for (
    'CREATE SCHEMA DBI_1', 'CREATE SCHEMA DBIX1',
    'CREATE TABLE DBI_1.P (ID INT NOT NULL CONSTRAINT DBI_1_PK PRIMARY KEY, NAME VARCHAR(20))',
    'CREATE TABLE DBIX1.P (ID INT NOT NULL CONSTRAINT DBIX1_PK PRIMARY KEY)',
    'CREATE TABLE DBI_1.C1 (CID INT NOT NULL, PID INT CONSTRAINT C1_P REFERENCES DBI_1.P(ID))',
    'CREATE TABLE DBI_1.C2 (PID INT CONSTRAINT C2_P REFERENCES DBI_1.P(ID))',
    'CREATE TABLE DBI_1.D (D DATE, T TIME, TS TIMESTAMP)');

sub column_of { my ($sth, $name) = @_; return join(',', map { $_->{$name} // 'NULL' } @{$sth->fetchall_arrayref({})}); }

# tables: names the server takes back.
my @tables = $dbh->tables(undef, 'DBI\_1', 'P', 'TABLE');
is_deeply(\@tables, ['"DBI_1"."P"'], 'tables: schema and table, no empty catalog');
is($dbh->selectrow_array("SELECT COUNT(*) FROM $tables[0]"), 0, 'the name DBI built is one the server takes');

# With INCLUDE_CATALOG the tables are in the driver's catalog, SQLGetInfo says
# catalogs are supported, and the three-part names DBI builds work too.
is($dbh->get_info(10003), 'N', 'no catalogs without INCLUDE_CATALOG'); # SQL_CATALOG_NAME
{
    my $cat = TavlorLive::connect_dsn(\%server, ';INCLUDE_CATALOG=1');
    is($cat->get_info(10003), 'Y', 'INCLUDE_CATALOG: catalogs supported');
    my @named = $cat->tables(undef, 'DBI\_1', 'P', 'TABLE');
    is_deeply(\@named, ['"tavlordb"."DBI_1"."P"'], 'INCLUDE_CATALOG: the catalog leads the name');
    is($cat->selectrow_array("SELECT COUNT(*) FROM $named[0]"), 0, 'INCLUDE_CATALOG: the server takes the name');
    $cat->disconnect;
}

# table_info: the list of schemas and the list of table types.
my $schemas = $dbh->table_info('', '%', '')->fetchall_arrayref({});
my %schema = map { ($_->{TABLE_SCHEM} => 1) } @$schemas;
ok($schema{DBI_1} && $schema{DBIX1} && $schema{SYS}, 'table_info lists the schemas');
is(scalar(grep { defined $_->{TABLE_NAME} } @$schemas), 0, 'no tables in the list of schemas');
is(column_of($dbh->table_info('', '', '', '%'), 'TABLE_TYPE'), 'TABLE,SYSTEM TABLE,VIEW', 'table_info lists the table types');
is(column_of($dbh->table_info(undef, 'DBI\_1', 'C%', 'TABLE'), 'TABLE_NAME'), 'C1,C2', 'table_info by pattern');
is(column_of($dbh->table_info(undef, 'DBI_1', 'P'), 'TABLE_CAT'), 'NULL,NULL', 'no catalog: undef');

# column_info
my $cols = $dbh->column_info(undef, 'DBI\_1', 'P', '%')->fetchall_arrayref({});
is(join(',', map { "$_->{COLUMN_NAME}:$_->{DATA_TYPE}:$_->{NULLABLE}" } @$cols), 'ID:4:0,NAME:12:1', 'column_info');
is(column_of($dbh->column_info(undef, 'DBI_1', 'P', 'ID'), 'TABLE_SCHEM'), 'DBIX1,DBI_1', 'a bare underscore is a wildcard');

# primary_key_info: the schema is an ordinary name.
is(column_of($dbh->primary_key_info(undef, 'DBI_1', 'P'), 'PK_NAME'), 'DBI_1_PK', 'primary_key_info: one schema only');
is_deeply([$dbh->primary_key(undef, 'DBI_1', 'P')], ['ID'], 'primary_key');

# foreign_key_info in its three shapes.
is(column_of($dbh->foreign_key_info(undef, 'DBI_1', 'P', undef, undef, undef), 'FK_NAME'), 'C1_P,C2_P',
   'foreign_key_info: the keys a table exports');
is(column_of($dbh->foreign_key_info(undef, undef, undef, undef, 'DBI_1', 'C2'), 'FK_NAME'), 'C2_P',
   'foreign_key_info: the keys a table imports');
is(column_of($dbh->foreign_key_info(undef, 'DBI_1', 'P', undef, 'DBI_1', 'C1'), 'FK_NAME'), 'C1_P',
   'foreign_key_info: the keys between two tables');

# statistics_info: the index rows are no table statistics.
my $stats = $dbh->statistics_info(undef, 'DBI_1', 'P', 0, 1)->fetchall_arrayref({});
my @indexes = grep { defined $_->{INDEX_NAME} } @$stats;
is(join(',', map { "$_->{TABLE_SCHEM}.$_->{COLUMN_NAME}" } @indexes), 'DBI_1.ID', 'statistics_info: the key index of one table');
is(scalar(grep { $_->{TYPE} == 0 } @indexes), 0, 'an index row is not SQL_TABLE_STAT');

# Typed literals from the type information.
my %literal = (SQL_TYPE_DATE() => '2024-02-29', SQL_TYPE_TIME() => '13:14:15',
               SQL_TYPE_TIMESTAMP() => '2024-02-29 13:14:15');
my @quoted = map { $dbh->quote($literal{$_}, $_) } (SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP);
$dbh->do('INSERT INTO DBI_1.D VALUES (' . join(', ', @quoted) . ')');
is(join('|', $dbh->selectrow_array('SELECT D, T FROM DBI_1.D')), '2024-02-29|13:14:15', 'quote builds literals the server takes');

dropAll();
$dbh->disconnect;
done_testing();
