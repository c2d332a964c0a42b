// Every record, enumeration and union of the wire schema.
#pragma once

#include "bridge_wire/app_records.h"
#include "bridge_wire/ffi_error.h"
#include "bridge_wire/item_body.h"
#include "bridge_wire/item_records.h"
#include "bridge_wire/shared_vault_records.h"
#include "bridge_wire/sync_records.h"
#include "bridge_wire/tool_records.h"
#include "bridge_wire/vault_registry_records.h"
