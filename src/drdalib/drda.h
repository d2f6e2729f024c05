// The DRDA client library's chief header: everything a user of the library
// needs, from the wire buffer up.
#pragma once

#include "drdalib/dtypes.h"
#include "drdalib/dexcept.h"
#include "drdalib/dbuffer.h"
#include "drdalib/dparam.h"
#include "drdalib/dutil.h"
#include "drdalib/devents.h"
#include "drdalib/dcommand.h"
#include "drdalib/dobjects.h"
#include "drdalib/dnet.h"
#include "drdalib/dreply.h"
#include "drdalib/dstream.h"
#include "drdalib/dparser.h"
#include "drdalib/dresultset.h"
#include "drdalib/dconnection.h"
#include "drdalib/dstatement.h"
