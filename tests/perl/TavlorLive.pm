# The set-up every Perl DBI suite shares: the live server the test script
# started (skipped without one, unless TAVLOR_TEST_REQUIRE_LIVE=1), a
# private driver-manager configuration with the built driver and one DSN,
# "tavlor", and connections to that DSN.
package TavlorLive;
use strict;
use warnings;

use DBI;
use File::Temp qw(tempdir);
use Test::More;

# Returns the TAVLOR_TEST_* settings, keyed by their lower-cased suffix
# (host, port, root, ...), once ODBCSYSINI and ODBCINI name the private
# configuration.
sub setup {
    my %server = map { (lc(substr($_, 12)) => $ENV{$_}) } grep { /^TAVLOR_TEST_/ } keys %ENV;
    if (!$server{host} || !$server{port}) {
        die "TAVLOR_TEST_REQUIRE_LIVE=1 but no server set\n" if ($ENV{TAVLOR_TEST_REQUIRE_LIVE} // '') eq '1';
        plan skip_all => 'no live server';
    }
    my $driver = $ENV{TAVLOR_DRIVER_LIBRARY} or die "TAVLOR_DRIVER_LIBRARY names the driver library\n";

    my $dir = tempdir('tavlor-perl.XXXXXX', TMPDIR => 1, CLEANUP => 1);
    open(my $inst, '>', "$dir/odbcinst.ini") or die $!;
    print $inst "[Tavlor]\nDescription=Tavlor ODBC driver\nDriver=$driver\n";
    close $inst;
    open(my $ini, '>', "$dir/odbc.ini") or die $!;
    print $ini "[tavlor]\nDriver=Tavlor\nURL=$server{host}\nPORT=$server{port}\n";
    close $ini;
    $ENV{ODBCSYSINI} = $dir;
    $ENV{ODBCINI} = "$dir/odbc.ini";
    return %server;
}

# A DBI connection to DSN "tavlor" as the server's user, with `$settings`
# (";NAME=value...") after the DSN; errors raise, autocommit is on, and
# `%attrs` add to or override those attributes.
sub connect_dsn {
    my ($server, $settings, %attrs) = @_;
    return DBI->connect('dbi:ODBC:DSN=tavlor' . ($settings // ''), $server->{uid}, $server->{pwd},
                        {RaiseError => 1, PrintError => 0, AutoCommit => 1, %attrs});
}

# Runs each statement of `@sql` on `$dbh`, ignoring failures (drops of what
# may not be there).
sub quietly {
    my ($dbh, @sql) = @_;
    for my $sql (@sql) { eval { local $dbh->{RaiseError} = 1; $dbh->do($sql) } }
}

1;
