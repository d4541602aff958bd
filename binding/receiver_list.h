// Receiver lists: the objects a notifier tells about a change, newest first,
// each held with one reference. A list is one pointer word that lives in the
// notifier's instance fields (zero is the empty list); the notifier clears it
// with removeAllReceivers when it is finalised.
#pragma once

#include "objects/object.h"

namespace kova::binding {

struct ReceiverNode;

struct ReceiverList {
  ReceiverNode* head;
};

// Takes a reference and puts the receiver at the head. Nil is not kept.
void addReceiver(ReceiverList* list, objects::Object* receiver);
// Unlinks the first entry holding the receiver and releases its reference.
void removeReceiver(ReceiverList* list, objects::Object* receiver);
void removeAllReceivers(ReceiverList* list);
bool holdsReceiver(const ReceiverList* list, const objects::Object* receiver);

// Broadcasts call one method without arguments on every receiver, in list
// order as it stood when the broadcast began; a receiver that does not
// implement the interface is passed over. Receivers may add or remove
// receivers, or release the notifier, while they are called.
void broadcastDataChanged(const ReceiverList* list);      // dataNotificationReceiver
void broadcastPerformAction(const ReceiverList* list);    // actionNotificationReceiver
void broadcastListDataReload(const ReceiverList* list);   // listDataNotificationReceiver

}  // namespace kova::binding
