// Receiver lists and their broadcasts. A broadcast first copies the receivers
// into a block of its own and locks each one, so that what the receivers do
// to the list, or to the notifier that owns it, cannot pull an entry out from
// under the loop; each receiver is unlocked as soon as it has been called.
#include "binding/receiver_list.h"
#include "runtime/compiled_call.h"

#include "binding/interfaces.h"
#include "runtime/allocator.h"

namespace kova::binding {

struct ReceiverNode {
  ReceiverNode* next;
  objects::Object* receiver;
};

namespace {

using objects::Object;
using Notification = void (*)(Object* receiver);

constexpr int32_t nodeBytes = int32_t(sizeof(ReceiverNode));

void broadcast(const ReceiverList* list, Interface receiverInterface, const char* methodName) {
  if (!list) return;
  int32_t count = 0;
  for (const ReceiverNode* node = list->head; node; node = node->next) ++count;
  if (count == 0) return;
  int32_t snapshotBytes = count * int32_t(sizeof(Object*));
  auto** snapshot = static_cast<Object**>(runtime::allocate(snapshotBytes, runtime::AllocMode::mustSucceed));
  int32_t taken = 0;
  for (const ReceiverNode* node = list->head; node; node = node->next) {
    objects::lockObject(node->receiver);
    snapshot[taken++] = node->receiver;
  }
  for (int32_t i = 0; i < count; ++i) {
    auto notify = interfaceEntry<Notification>(snapshot[i], receiverInterface, methodName);
    if (notify) runtime::callCompiledWords(reinterpret_cast<const void*>(notify), snapshot[i]);
    objects::unlockObject(snapshot[i]);
  }
  runtime::release(snapshot, snapshotBytes);
}

}  // namespace

void addReceiver(ReceiverList* list, Object* receiver) {
  if (!list || !receiver) return;
  auto* node = static_cast<ReceiverNode*>(runtime::allocate(nodeBytes, runtime::AllocMode::mustSucceed));
  objects::lockObject(receiver);
  node->receiver = receiver;
  node->next = list->head;
  list->head = node;
}

void removeReceiver(ReceiverList* list, Object* receiver) {
  if (!list || !receiver) return;
  for (ReceiverNode** link = &list->head; *link; link = &(*link)->next) {
    ReceiverNode* node = *link;
    if (node->receiver != receiver) continue;
    *link = node->next;
    runtime::release(node, nodeBytes);
    // Last: finalising the receiver may run code that changes this list.
    objects::unlockObject(receiver);
    return;
  }
}

void removeAllReceivers(ReceiverList* list) {
  if (!list) return;
  ReceiverNode* node = list->head;
  list->head = nullptr;   // receivers finalised below may add to the list again
  while (node) {
    ReceiverNode* next = node->next;
    Object* receiver = node->receiver;
    runtime::release(node, nodeBytes);
    objects::unlockObject(receiver);
    node = next;
  }
}

bool holdsReceiver(const ReceiverList* list, const Object* receiver) {
  if (!list) return false;
  for (const ReceiverNode* node = list->head; node; node = node->next)
    if (node->receiver == receiver) return true;
  return false;
}

// The receivers' methods are looked up by these names, whatever case their
// interfaces declare them in.
void broadcastDataChanged(const ReceiverList* list) {
  broadcast(list, Interface::dataNotificationReceiver, "DataChanged");
}

void broadcastPerformAction(const ReceiverList* list) {
  broadcast(list, Interface::actionNotificationReceiver, "PerformAction");
}

void broadcastListDataReload(const ReceiverList* list) {
  broadcast(list, Interface::listDataNotificationReceiver, "listDataReload");
}

}  // namespace kova::binding
