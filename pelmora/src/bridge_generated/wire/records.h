// Every record, enumeration and union of the wire schema.
#pragma once

#include "app_records.h"
#include "ffi_error.h"
#include "item_body.h"
#include "item_records.h"
#include "shared_vault_records.h"
#include "sync_records.h"
#include "tool_records.h"
#include "vault_registry_records.h"
