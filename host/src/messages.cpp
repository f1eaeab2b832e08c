// Commands, plug-in messages, core messages and view redraws (main-thread jobs: main_thread.cpp).
//
// Core messages wait in a queue until the host is idle (host::ProcessCoreMessages). Each
// is delivered to every message plug-in, in registration order, then to the open dialogs, as a container whose id is
// the message id and whose entries BFM_CORE_PAR1 and BFM_CORE_PAR2 hold the two parameters
// as Int64.
#include <algorithm>
#include <deque>
#include <iterator>

#include "dialog_internal.h"
#include "host_internal.h"
#include "plugins_internal.h"

namespace
{
struct CoreMessage
{
  Int32 id;
  UInt p1;
  UInt p2;
};

struct MessageState
{
  std::deque<CoreMessage> coreMessages;
  std::vector<Int32> calledHostCommands;
  Int32 drawViews = 0;
};

// Made when the host starts (PrepareMessages), so that no call of the plug-in's is the first
// use that has to make it.
MessageState& Messages()
{
  static MessageState state;
  return state;
}

// Commands of the host itself that the plug-in calls.
Bool IsHostCommand(Int32 id)
{
  constexpr Int32 hostCommands[] = {12148};  // frame the scene in the views
  return std::find(std::begin(hostCommands), std::end(hostCommands), id) != std::end(hostCommands);
}

BaseContainer CoreMessageContainer(const CoreMessage& message)
{
  BaseContainer container(message.id);
  container.SetInt64(BFM_CORE_PAR1, Int64(message.p1));
  container.SetInt64(BFM_CORE_PAR2, Int64(message.p2));
  return container;
}
}  // namespace

Bool CallCommand(Int32 id)
{
  if (BasePlugin* plugin = FindPlugin(id, PLUGINTYPE::COMMAND))
  {
    CommandData* command = plugin->GetCommandData();
    return command && command->Execute(GetActiveDocument(), nullptr);
  }
  if (!IsHostCommand(id))
    return false;
  return host::detail::AnswerOutOfMemory(false, [&] {
    Messages().calledHostCommands.push_back(id);
    return true;
  });
}

// The message goes to the plug-ins started when it was sent, not to one a handler starts.
Bool GePluginMessage(Int32 id, void* data)
{
  std::vector<host::EntryPoint> entries;
  for (const auto& started : host::detail::StartedPlugins())
    entries.push_back(started->entry);
  Bool answered = false;
  for (host::EntryPoint entry : entries)
  {
    if (entry(C4DPL_MESSAGE, reinterpret_cast<void*>(std::intptr_t(id)), data, nullptr) == 1)
      answered = true;
  }
  return answered;
}

// A message that cannot be queued for want of memory is not sent: false, with the host's
// out-of-memory error.
Bool SpecialEventAdd(Int32 messageId, UInt p1, UInt p2)
{
  return host::detail::AnswerOutOfMemory(false, [&] {
    Messages().coreMessages.push_back({messageId, p1, p2});
    return true;
  });
}

Bool DrawViews(DRAWFLAGS, BaseDraw*)
{
  ++Messages().drawViews;
  return true;
}

namespace host
{
// Only the messages queued when the call starts are delivered; those their handlers queue
// wait for the next call, so two plug-ins that answer each other cannot keep the host busy.
// A message whose container cannot be made for want of memory is dropped, with the host's
// out-of-memory error, as the application drops an event it cannot post.
void ProcessCoreMessages()
{
  if (Messages().coreMessages.empty())
    return;
  detail::AnswerOutOfMemory(false, [] {
    std::deque<CoreMessage> pending;
    pending.swap(Messages().coreMessages);
    for (const CoreMessage& message : pending)
    {
      const BaseContainer container = CoreMessageContainer(message);
      for (MessageData* receiver : detail::MessagePlugins())
        receiver->CoreMessage(message.id, container);
      detail::DeliverCoreMessageToDialogs(message.id, container);
    }
    return true;
  });
}

Int32 PendingCoreMessages()
{
  return Int32(Messages().coreMessages.size());
}

const std::vector<Int32>& CalledHostCommands()
{
  return Messages().calledHostCommands;
}

Int32 DrawViewsCount()
{
  return Messages().drawViews;
}

namespace detail
{
void PrepareMessages()
{
  Messages();
}

void DropQueuedCoreMessages()
{
  Messages().coreMessages.clear();
}

void ResetMessages()
{
  Messages() = MessageState();
}
}  // namespace detail
}  // namespace host
