// The reactive state container: providers declared once as constants, their
// state kept per UI instance in a Container.
//
//   inline const rx::StateProvider<bool> isUnlockedProvider{[](rx::Ref&) { return false; }, "isUnlockedProvider"};
//   inline const rx::Provider<QString> titleProvider{[](rx::Ref& ref) {
//       return ref.watch(isUnlockedProvider) ? QStringLiteral("Vault") : QStringLiteral("Locked");
//   }};
//   rx::Container container(scheduler, {rx::overrideWithValue(isUnlockedProvider, true)});
//   auto sub = container.listen(titleProvider, [](const QString* previous, const QString& next) { ... });
#pragma once

#include "platform/rx/async_value.h"
#include "platform/rx/container.h"
#include "platform/rx/errors.h"
#include "platform/rx/notifier.h"
#include "platform/rx/override.h"
#include "platform/rx/provider.h"
#include "platform/rx/ref.h"
#include "platform/rx/subscription.h"
#include "platform/rx/watch_scope.h"

#include "platform/rx/detail/inline.h"
