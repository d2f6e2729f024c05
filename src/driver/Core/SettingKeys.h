// The connection-setting names the driver reads, its catalog name and its
// message component. Each source file of the driver includes this header and
// holds its own copy of the constants.
#pragma once

#include "kit/support/simba_wstring.h"

namespace Tavlor {

// Message component of every error the driver raises ("TavlorMessages").
static const simba_int32 TAVLOR_ERROR = 101;

namespace {
using Simba::Support::simba_wstring;

const simba_wstring SETTING_LOGLIMIT(L"LogLimit");
const simba_wstring DSN_CONFIG_KEY_DSN(L"DSN");
const simba_wstring DSN_CONFIG_KEY_DRIVER(L"Driver");
const simba_wstring TAVLOR_UID_KEY(L"UID");
const simba_wstring TAVLOR_PWD_KEY(L"PWD");
const simba_wstring TAVLOR_PRINCIPAL_KEY(L"PRINCIPAL");
const simba_wstring TAVLOR_KEYTAB_KEY(L"KEYTAB");
const simba_wstring TAVLOR_URL_KEY(L"URL");
const simba_wstring TAVLOR_PORT_KEY(L"PORT");
const simba_wstring TAVLOR_SSL_KEY(L"SSL");
const simba_wstring TAVLOR_SSL_CERT_KEY(L"SSL_CERT");
const simba_wstring TAVLOR_SSL_PRIVKEY_KEY(L"SSL_PKEY");
const simba_wstring TAVLOR_SSL_TRUST_KEY(L"SSL_TRUST");
const simba_wstring TAVLOR_USE_KERBEROS_KEY(L"USE_KERBEROS");
const simba_wstring TAVLOR_KERBEROS_METHOD(L"KERBEROS_METHOD");
const simba_wstring TAVLOR_NO_COMPRESSION(L"NO_COMPRESSION");
const simba_wstring TAVLOR_QRYBLKSZ(L"QRYBLKSZ");
const simba_wstring TAVLOR_INCLUDE_CATALOG("INCLUDE_CATALOG");
const simba_wstring TAVLOR_LOGIN_TIMEOUT(L"LOGIN_TIMEOUT");
const simba_wstring TAVLOR_CONNECTION_TIMEOUT(L"CONNECTION_TIMEOUT");
const simba_wstring TAVLOR_CATALOG(L"tavlordb");
// TLS settings beyond the original ones: the CA file that verifies the server
// and the passphrase of an encrypted private key.
const simba_wstring TAVLOR_SSL_CA_KEY(L"SSL_CA");
const simba_wstring TAVLOR_SSL_PKEY_PASSWORD_KEY(L"SSL_PKEY_PASSWORD");
} // namespace

} // namespace Tavlor
