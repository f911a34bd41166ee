// The session operations: set-up and lifetime, login answers, frames and textures, displays, view
// and input settings, the session's options and toggles, and the input and actions that go to the
// peer. Every input message and action is recorded in the session's record in call order: those
// handlers run on the calling thread, after the pointer input queued before them (which the
// session's input line records and applies), and answer from a worker.
#include <algorithm>
#include <cctype>

#include "export.h"
#include "families.h"
#include "json_text.h"
#include "peers.h"
#include "port_forwards.h"
#include "posting.h"
#include "session_store.h"
#include "sessions.h"
#include "stores.h"
#include "terminals.h"

namespace pendrell::core {

namespace {

std::shared_ptr<Session> live(const Args& a, size_t i = 0) {
  return Sessions::instance().find(a.sessionId(i));
}

std::shared_ptr<Session> anySession(const Args& a, size_t i = 0) {
  return Sessions::instance().findAny(a.sessionId(i));
}

Json optText(const std::optional<std::string>& v) {
  return v ? Json(*v) : Json(nullptr);
}

std::optional<int> parseInt(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  try {
    size_t used = 0;
    const int n = std::stoi(*v, &used);
    if (used == v->size()) return n;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void answerLater(const Reply& reply, Json value = nullptr) {
  runOnWorker([reply, value = std::move(value)] { reply.ok(value); });
}

// How an operation that the peer receives answers: from a worker, either at once or once what it
// changed is on disk (stores).
enum class Answer { later, stores };

// An operation that the peer receives: recorded (and acted on) on the calling thread, so that the
// record keeps the order of the calls.
void onPeerCall(Registry& r, Op op, size_t sessionArg, std::function<Json(const Args&)> fields,
                std::function<void(Session&, const Args&)> act = {},
                Answer answer = Answer::later) {
  r.onAsyncReply(op, [op, sessionArg, answer, fields = std::move(fields), act = std::move(act)](
                         const Args& a, Reply reply) {
    if (auto s = live(a, sessionArg)) {
      Json entry = Json{{"op", opInfo(op).name}};
      if (fields) entry.update(fields(a));
      s->record(std::move(entry));
      if (act) act(*s, a);
    }
    switch (answer) {
      case Answer::stores:
        return replyWhenFlushed(reply, flushSessionValues);
      case Answer::later:
        return answerLater(reply);
    }
  });
}

// A setter of what the sessions keep: applied on the calling thread, so that the new value is
// visible before the reply and writes keep the order of the calls; answered once on disk.
void onSessionWrite(Registry& r, Op op, std::function<void(const Session&, const Args&)> apply) {
  r.onAsyncReply(op, [apply = std::move(apply)](const Args& a, Reply reply) {
    if (auto s = live(a)) apply(*s, a);
    replyWhenFlushed(reply, flushSessionValues);
  });
}

// Stores the call's text argument 1 as the per-peer option key.
void onPeerOptionWrite(Registry& r, Op op, const char* key) {
  onSessionWrite(r, op, [key](const Session& s, const Args& a) {
    setSessionValue(SessionValue::PeerOption, s.peerId(), key, a.text(1));
  });
}

// Stores the call's integer argument 1 as the per-peer option key.
void onPeerIntWrite(Registry& r, Op op, const char* key) {
  onSessionWrite(r, op, [key](const Session& s, const Args& a) {
    setSessionValue(SessionValue::PeerOption, s.peerId(), key, std::to_string(a.integer(1)));
  });
}

// Reads the live session's per-peer option key as text: null when it is unset (and has no user
// default, with withDefault) or when the session is not live.
SyncHandler peerTextGetter(const char* key, bool withDefault) {
  return [key, withDefault](const Args& a) -> Json {
    auto s = live(a);
    return s ? optText(peerSetting(s->peerId(), key, withDefault)) : Json(nullptr);
  };
}

// An optional text kept per peer: the getter answers null when unset (or the user default).
void onPeerText(Registry& r, Op get, Op set, const char* key, bool withDefault) {
  r.onAsync(get, peerTextGetter(key, withDefault));
  onPeerOptionWrite(r, set, key);
}

void onPeerInt(Registry& r, Op get, Op set, const char* key) {
  r.onAsync(get, [key](const Args& a) -> Json {
    auto s = live(a);
    if (!s) return nullptr;
    auto v = parseInt(peerSetting(s->peerId(), key, true));
    return v ? Json(*v) : Json(nullptr);
  });
  onPeerIntWrite(r, set, key);
}

bool toggle(const Session& s, const std::string& key) {
  return sessionValue(SessionValue::SessionToggle, s.peerId(), key).value_or("") == "Y";
}

// The peer's user copies the Notes text whenever typing changes it: the text reaches the
// session's clipboard unless the session turned its clipboard off. An emptied note copies nothing.
void notesChanged(Session& s, const std::optional<std::string>& notes) {
  if (!notes || notes->empty() || toggle(s, "disable-clipboard")) return;
  s.sendClipboard(*notes);
}

void setToggle(const Session& s, const std::string& key, bool on) {
  setSessionValue(SessionValue::SessionToggle, s.peerId(), key, on ? "Y" : "");
}

ConnKind kindOf(const Args& a) {
  if (a.boolean(2)) return ConnKind::FileTransfer;
  if (a.boolean(3)) return ConnKind::Camera;
  if (a.boolean(4)) return a.boolean(5) ? ConnKind::Rdp : ConnKind::PortForward;
  if (a.boolean(5)) return ConnKind::Rdp;
  if (a.boolean(6)) return ConnKind::Terminal;
  return ConnKind::Desktop;
}

// The UI's connection type of the session that session_add_sync describes: its kinds in the same
// order, except that the UI opens a remote-desktop-protocol tunnel as a port forward.
int connTypeOf(const Args& a, ConnKind kind) {
  if (kind == ConnKind::Rdp && a.boolean(4)) return static_cast<int>(ConnKind::PortForward);
  return static_cast<int>(kind);
}

Json intList(const std::vector<int32_t>& v) {
  Json out = Json::array();
  for (int32_t i : v) out.push_back(i);
  return out;
}

void registerSetup(Registry& r) {
  r.onSync(Op::session_add_sync, [](const Args& a) -> Json {
    Session::Options o;
    o.id = a.sessionId(0);
    o.peerId = a.text(1);
    o.kind = kindOf(a);
    o.connType = connTypeOf(a, o.kind);
    // The switch id, the shared-password flag and the connection token only go into the record.
    const std::string switchUuid = a.text(7);
    o.forceRelay = a.boolean(8);
    o.password = a.text(9);
    const bool sharedPassword = a.boolean(10);
    const bool connTokenGiven = a.optText(11).has_value();
    recordRecentPeer(o.peerId);
    static const char* kinds[] = {"desktop",      "file-transfer", "camera",
                                  "port-forward", "rdp",           "terminal"};
    Json entry{{"op", "session_add_sync"},
               {"id", o.peerId},
               {"kind", kinds[static_cast<int>(o.kind)]},
               {"switch_uuid", switchUuid},
               {"force_relay", o.forceRelay},
               {"password_given", !o.password.empty()},
               {"is_shared_password", sharedPassword},
               {"conn_token_given", connTokenGiven}};
    const ConnKind kind = o.kind;
    auto session = Sessions::instance().add(std::move(o));
    session->record(std::move(entry));
    // A port-forward session listens on the peer's stored rules from its start.
    if (kind == ConnKind::PortForward) openStoredPortForwards(session->id(), session->peerId());
    return "";
  });
  r.onSync(Op::session_add_existed_sync, [](const Args& a) -> Json {
    const auto& ints = a.ints(2);
    return Sessions::instance().addExisted(
        a.text(0), a.sessionId(1), std::vector<int>(ints.begin(), ints.end()), a.boolean(3));
  });

  auto startStream = [](const Args& a, Stream stream, std::optional<std::vector<int>> displays) {
    // A session the core does not know yet (a tab that moved on without an add) connects to the
    // peer it names; one that another call adds meanwhile is taken as it is.
    Session::Options o;
    o.id = a.sessionId(0);
    o.peerId = a.text(1);
    if (displays) o.displays = *displays;
    auto s = Sessions::instance().findOrAdd(std::move(o));
    s->start(std::move(stream), std::move(displays));
  };
  r.onStream(Op::session_start,
             [startStream](const Args& a, Stream stream) { startStream(a, stream, std::nullopt); });
  r.onStream(Op::session_start_with_displays, [startStream](const Args& a, Stream stream) {
    const auto& ints = a.ints(2);
    startStream(a, stream, std::vector<int>(ints.begin(), ints.end()));
  });

  r.onAsyncReply(Op::session_close, [](const Args& a, Reply reply) {
    auto s = live(a);
    if (!s) return answerLater(reply);
    s->record({{"op", "session_close"}});
    // Its shells end, or stay for the peer's next session when it keeps its terminals.
    closeSessionTerminals(s->id(), s->peerId());
    // Its tunnels stop listening before the close is answered.
    closeSessionPortForwards(s->id());
    runOnWorker([s, reply, closer = std::this_thread::get_id()] {
      // This session, not a newer one that took its id meanwhile.
      Sessions::instance().remove(s);
      s->close();
      // A caller that let go of the stream before closing reads none of its frames again; the
      // frames other threads read stay with them until they answer.
      if (s->releaseFramesAfterUiClose()) FrameLoans::instance().releaseSession(s->id(), closer);
      reply.ok(nullptr);
    });
  });
  onPeerCall(
      r, Op::session_reconnect, 0,
      [](const Args& a) {
        return Json{{"force_relay", a.boolean(1)}};
      },
      [](Session& s, const Args& a) { s.reconnect(a.boolean(1)); });
  r.onSync(Op::session_get_conn_token, [](const Args& a) -> Json {
    auto s = live(a);
    return s ? Json(s->connToken()) : Json(nullptr);
  });
  // The id of the connection underneath; a reconnect makes a new one.
  r.onSync(Op::session_get_conn_session_id, [](const Args& a) -> Json {
    auto s = live(a);
    return s ? s->connSessionId() : std::string();
  });
  r.onAsync(Op::session_get_platform, [](const Args& a) -> Json {
    auto s = live(a);
    if (!s) return "";
    return a.boolean(1) ? s->peer()->settings().platform : std::string("Linux");
  });
  onPeerCall(r, Op::session_set_common, 0, [](const Args& a) {
    return Json{{"key", a.text(1)}, {"value", a.text(2)}};
  });
  onPeerCall(r, Op::session_on_waiting_for_image_dialog_show, 0, {});
}

void registerLogin(Registry& r) {
  // Secrets are never kept in the record: only whether they were given.
  onPeerCall(
      r, Op::session_login, 0,
      [](const Args& a) {
        return Json{{"os_username", a.text(1)},
                    {"os_password_given", !a.text(2).empty()},
                    {"password_given", !a.text(3).empty()},
                    {"remember", a.boolean(4)}};
      },
      [](Session& s, const Args& a) { s.login(a.text(1), a.text(2), a.text(3), a.boolean(4)); });
  onPeerCall(
      r, Op::session_send2fa, 0,
      [](const Args& a) {
        return Json{{"code_given", !a.text(1).empty()}, {"trust_this_device", a.boolean(2)}};
      },
      [](Session& s, const Args& a) { s.send2fa(a.text(1), a.boolean(2)); });
  r.onAsync(Op::session_get_remember, [](const Args& a) -> Json {
    auto s = live(a);
    auto v = s ? s->remember() : std::nullopt;
    return v ? Json(*v) : Json(nullptr);
  });
  r.onSync(Op::session_get_enable_trusted_devices, [](const Args& a) -> Json {
    auto s = live(a);
    return s && s->peer()->settings().trustedDevices;
  });
}

void registerFrames(Registry& r) {
  r.onSync(Op::session_get_rgba_size, [](const Args& a) -> Json {
    auto s = anySession(a);
    return s ? s->rgbaSize(static_cast<int>(a.integer(1))) : 0;
  });
  r.onSync(Op::session_next_rgba, [](const Args& a) -> Json {
    const int display = static_cast<int>(a.integer(1));
    if (auto s = anySession(a)) s->nextRgba(display);
    // Also when the session has gone meanwhile: the frame this thread read goes with its answer.
    FrameLoans::instance().answer(a.sessionId(0), display);
    return nullptr;
  });
  auto texture = [](bool gpu) {
    return [gpu](const Args& a) -> Json {
      if (auto s = live(a)) {
        s->registerTexture(gpu, static_cast<int>(a.integer(1)),
                           static_cast<uintptr_t>(a.integer(2)));
      }
      return nullptr;
    };
  };
  r.onSync(Op::session_register_pixelbuffer_texture, texture(false));
  r.onSync(Op::session_register_gpu_texture, texture(true));
  onPeerCall(
      r, Op::session_refresh, 0,
      [](const Args& a) {
        return Json{{"display", a.integer(1)}};
      },
      [](Session& s, const Args& a) { s.refresh(static_cast<int>(a.integer(1))); });
  onPeerCall(
      r, Op::session_request_new_display_init_msgs, 0,
      [](const Args& a) {
        return Json{{"display", a.integer(1)}};
      },
      [](Session& s, const Args& a) { s.resendDisplayInit(static_cast<int>(a.integer(1))); });
}

void registerDisplays(Registry& r) {
  onPeerCall(
      r, Op::session_switch_display, 1,
      [](const Args& a) {
        return Json{{"is_desktop", a.boolean(0)}, {"value", intList(a.ints(2))}};
      },
      [](Session& s, const Args& a) {
        const auto& ints = a.ints(2);
        s.switchDisplays(std::vector<int>(ints.begin(), ints.end()));
      });
  onPeerCall(r, Op::session_set_size, 0, [](const Args& a) {
    return Json{{"display", a.integer(1)}, {"width", a.integer(2)}, {"height", a.integer(3)}};
  });
  onPeerCall(
      r, Op::session_change_resolution, 0,
      [](const Args& a) {
        return Json{{"display", a.integer(1)}, {"width", a.integer(2)}, {"height", a.integer(3)}};
      },
      [](Session& s, const Args& a) {
        s.changeResolution(static_cast<int>(a.integer(1)), static_cast<int>(a.integer(2)),
                           static_cast<int>(a.integer(3)));
      });
  onPeerCall(
      r, Op::session_toggle_virtual_display, 0,
      [](const Args& a) {
        return Json{{"index", a.integer(1)}, {"on", a.boolean(2)}};
      },
      [](Session& s, const Args& a) {
        if (s.isCamera() ||
            !s.peer()->toggleVirtualDisplay(static_cast<int>(a.integer(1)), a.boolean(2)))
          return;
        // Every session of the peer sees the displays come or go.
        const std::string peerId = s.peerId();
        runOnWorker([peerId] {
          for (const auto& other : Sessions::instance().ofPeer(peerId))
            other->peerAdditionsChanged();
        });
      });
  r.onSync(Op::session_get_displays_as_individual_windows,
           peerTextGetter("displays_as_individual_windows", false));
  onPeerOptionWrite(r, Op::session_set_displays_as_individual_windows,
                    "displays_as_individual_windows");
  r.onSync(Op::session_get_use_all_my_displays_for_the_remote_session,
           peerTextGetter("use_all_my_displays_for_the_remote_session", false));
  onPeerOptionWrite(r, Op::session_set_use_all_my_displays_for_the_remote_session,
                    "use_all_my_displays_for_the_remote_session");
  onPeerCall(
      r, Op::session_toggle_privacy_mode, 0,
      [](const Args& a) {
        return Json{{"impl_key", a.text(1)}, {"on", a.boolean(2)}};
      },
      [](Session& s, const Args& a) {
        setToggle(s, "privacy-mode", a.boolean(2));
        setSessionValue(SessionValue::PeerOption, s.peerId(), "privacy-mode-impl-key",
                        a.boolean(2) ? a.text(1) : std::string());
        s.postEvent({{"name", "update_privacy_mode"}});
      },
      Answer::stores);
}

void registerViewAndQuality(Registry& r) {
  onPeerText(r, Op::session_get_view_style, Op::session_set_view_style, "view_style", true);
  onPeerText(r, Op::session_get_scroll_style, Op::session_set_scroll_style, "scroll_style", true);
  onPeerInt(r, Op::session_get_edge_scroll_edge_thickness,
            Op::session_set_edge_scroll_edge_thickness, "edge_scroll_edge_thickness");
  r.onAsync(Op::session_get_ui_option, [](const Args& a) -> Json {
    auto s = live(a);
    return s ? optText(sessionValue(SessionValue::SessionUiOption, s->peerId(), a.text(1)))
             : Json(nullptr);
  });
  onSessionWrite(r, Op::session_set_ui_option, [](const Session& s, const Args& a) {
    setSessionValue(SessionValue::SessionUiOption, s.peerId(), a.text(1), a.text(2));
  });

  onPeerText(r, Op::session_get_image_quality, Op::session_set_image_quality, "image_quality",
             true);
  r.onAsync(Op::session_get_custom_image_quality, [](const Args& a) -> Json {
    auto s = live(a);
    if (!s) return nullptr;
    auto v = parseInt(peerSetting(s->peerId(), "custom_image_quality", true));
    return v ? int32List({*v}) : Json(nullptr);
  });
  onPeerIntWrite(r, Op::session_set_custom_image_quality, "custom_image_quality");
  // The quality dialog reads the frame-rate limit back as the per-peer option "custom-fps".
  onPeerIntWrite(r, Op::session_set_custom_fps, "custom-fps");
  r.onAsync(Op::session_alternative_codecs, [](const Args& a) -> Json {
    auto s = live(a);
    if (!s) return "";
    return s->peer()->settings().codecs.dump();
  });
  r.onSync(Op::session_get_common_sync, [](const Args& a) -> Json {
    auto s = live(a);
    if (!s) return nullptr;
    if (a.text(1) == "is_screenshot_supported") return "true";
    return nullptr;
  });
  onPeerCall(r, Op::session_change_prefer_codec, 0, {});
}

void registerInputSettings(Registry& r) {
  onPeerText(r, Op::session_get_keyboard_mode, Op::session_set_keyboard_mode, "keyboard_mode",
             false);
  r.onSync(Op::session_is_keyboard_mode_supported, [](const Args& a) -> Json {
    auto s = live(a);
    if (!s) return false;
    const auto& modes = s->peer()->settings().keyboardModes;
    return std::find(modes.begin(), modes.end(), a.text(1)) != modes.end();
  });
  onPeerInt(r, Op::session_get_trackpad_speed, Op::session_set_trackpad_speed, "trackpad-speed");
  r.onSync(Op::session_get_reverse_mouse_wheel_sync, peerTextGetter("reverse_mouse_wheel", false));
  onPeerOptionWrite(r, Op::session_set_reverse_mouse_wheel, "reverse_mouse_wheel");
}

void registerOptions(Registry& r) {
  r.onAsync(Op::session_get_option, [](const Args& a) -> Json {
    auto s = live(a);
    return s ? optText(peerOptionAsWritten(s->peerId(), a.text(1))) : Json(nullptr);
  });
  onSessionWrite(r, Op::session_peer_option, [](const Session& s, const Args& a) {
    setSessionValue(SessionValue::PeerOption, s.peerId(), a.text(1), a.text(2));
  });
  r.onAsync(Op::session_get_peer_option, [](const Args& a) -> Json {
    auto s = live(a);
    return s ? peerSetting(s->peerId(), a.text(1), false).value_or("") : std::string();
  });
  r.onSync(Op::session_get_toggle_option_sync, [](const Args& a) -> Json {
    auto s = live(a);
    return s && toggle(*s, a.text(1));
  });
  r.onAsync(Op::session_get_toggle_option, [](const Args& a) -> Json {
    auto s = live(a);
    return s ? Json(toggle(*s, a.text(1))) : Json(nullptr);
  });
  onPeerCall(
      r, Op::session_toggle_option, 0,
      [](const Args& a) {
        return Json{{"value", a.text(1)}};
      },
      [](Session& s, const Args& a) {
        const std::string& key = a.text(1);
        // Two commands whose state the UI keeps itself: the peer reports its input state.
        if (key == "block-input" || key == "unblock-input") {
          s.postEvent({{"name", "update_block_input_state"},
                       {"input_state", key == "block-input" ? "on" : "off"}});
          return;
        }
        setToggle(s, key, !toggle(s, key));
        if (key == "privacy-mode") s.postEvent({{"name", "update_privacy_mode"}});
      },
      Answer::stores);
}

void registerInput(Registry& r) {
  // Pointer input comes hundreds of times a second, from the UI thread: queued on the session's
  // input line, which records it as its text ({"op", "msg"}), acts on it in call order and then
  // answers it (a call made without a reply port is not answered at all).
  r.onAsyncReply(Op::session_send_mouse, [](const Args& a, Reply reply) {
    auto s = Sessions::instance().findByBytes(a.text(0));
    if (!s) return reply.ok(nullptr);
    if (!reply.awaited()) return s->queueMouse(a.text(1));
    s->queueMouse(a.text(1), [reply = std::move(reply)] { reply.ok(nullptr); });
  });
  r.onAsyncReply(Op::session_send_pointer, [](const Args& a, Reply reply) {
    if (auto s = live(a)) {
      s->applyQueuedInput();
      s->recordText("session_send_pointer", "msg", a.text(1));
      const Json msg = parseJsonText(a.text(1));
      if (msg.is_object()) s->peer()->applyPointer(msg);
    }
    reply.ok(nullptr);
  });
  onPeerCall(
      r, Op::session_handle_ui_key_event, 0,
      [](const Args& a) {
        return Json{{"character", a.text(1)},
                    {"usb_hid", a.integer(2)},
                    {"lock_modes", a.integer(3)},
                    {"down_or_up", a.boolean(4)}};
      },
      [](Session& s, const Args& a) {
        // "ui_key" marks a key given by its usage alone (a hardware key): it types nothing.
        if (a.boolean(4) && a.text(1) != "ui_key") notesChanged(s, s.peer()->typeText(a.text(1)));
      });
  onPeerCall(
      r, Op::session_handle_ui_raw_key_event, 0,
      [](const Args& a) {
        return Json{{"name", a.text(1)},
                    {"platform_code", a.integer(2)},
                    {"position_code", a.integer(3)},
                    {"lock_modes", a.integer(4)},
                    {"down_or_up", a.boolean(5)}};
      },
      [](Session& s, const Args& a) {
        if (a.boolean(5)) notesChanged(s, s.peer()->typeText(a.text(1)));
      });
  onPeerCall(
      r, Op::session_input_key, 0,
      [](const Args& a) {
        return Json{{"name", a.text(1)},      {"down", a.boolean(2)}, {"press", a.boolean(3)},
                    {"alt", a.boolean(4)},    {"ctrl", a.boolean(5)}, {"shift", a.boolean(6)},
                    {"command", a.boolean(7)}};
      },
      [](Session& s, const Args& a) {
        const bool modified = a.boolean(4) || a.boolean(5) || a.boolean(7);
        if ((a.boolean(2) || a.boolean(3)) && !modified)
          notesChanged(s, s.peer()->typeKey(a.text(1)));
      });
  onPeerCall(
      r, Op::session_input_string, 0,
      [](const Args& a) {
        return Json{{"value", a.text(1)}};
      },
      [](Session& s, const Args& a) { notesChanged(s, s.peer()->typeText(a.text(1))); });
  r.onSync(Op::session_enter_or_leave, [](const Args& a) -> Json {
    if (auto s = live(a)) s->record({{"op", "session_enter_or_leave"}, {"enter", a.boolean(1)}});
    return nullptr;
  });
  // The empty text asks the core to type the OS password it keeps for the peer, when auto login
  // is on; the record tells which was typed, never the password.
  r.onAsyncReply(Op::session_input_os_password, [](const Args& a, Reply reply) {
    if (auto s = live(a)) {
      bool kept = false;
      if (a.text(1).empty() && peerSetting(s->peerId(), "auto-login", false) == "Y")
        kept = peerSetting(s->peerId(), "os-password", false).has_value();
      s->record({{"op", "session_input_os_password"},
                 {"value_given", !a.text(1).empty()},
                 {"kept_password_typed", kept}});
    }
    answerLater(reply);
  });
}

void registerActions(Registry& r) {
  onPeerCall(r, Op::session_ctrl_alt_del, 0, {});
  onPeerCall(r, Op::session_lock_screen, 0, {});
  onPeerCall(r, Op::session_restart_remote_device, 0, {},
             [](Session& s, const Args&) { Sessions::instance().restartPeer(s.peerId()); });
  onPeerCall(r, Op::session_elevate_direct, 0, {}, [](Session& s, const Args&) { s.elevate(); });
  onPeerCall(
      r, Op::session_elevate_with_logon, 0,
      [](const Args& a) {
        return Json{{"username", a.text(1)}, {"password_given", !a.text(2).empty()}};
      },
      [](Session& s, const Args& a) {
        // An account without a password is refused by the peer.
        if (!a.text(1).empty() && !a.text(2).empty()) s.elevate();
      });
  onPeerCall(
      r, Op::session_record_screen, 0,
      [](const Args& a) {
        return Json{{"start", a.boolean(1)}};
      },
      [](Session& s, const Args& a) { s.recordScreen(a.boolean(1)); });
  r.onSync(Op::session_get_is_recording, [](const Args& a) -> Json {
    const auto s = live(a, 0);
    return s && s->recording();
  });
  onPeerCall(
      r, Op::session_send_selected_session_id, 0,
      [](const Args& a) {
        return Json{{"sid", a.text(1)}};
      },
      [](Session& s, const Args& a) { s.selectWindowsSession(a.text(1)); });
  onPeerCall(r, Op::session_switch_sides, 0, {});
  onPeerCall(r, Op::session_request_voice_call, 0, {},
             [](Session& s, const Args&) { s.requestVoiceCall(); });
  onPeerCall(
      r, Op::session_send_chat, 0,
      [](const Args& a) {
        return Json{{"text", a.text(1)}};
      },
      [](Session& s, const Args& a) { s.sendChat(a.text(1)); });
  onPeerCall(r, Op::session_close_voice_call, 0, {},
             [](Session& s, const Args&) { s.closeVoiceCall(); });
}

// Screenshots, print jobs and the connection's audit record.
void registerRequests(Registry& r) {
  onPeerCall(
      r, Op::session_take_screenshot, 0,
      [](const Args& a) {
        return Json{{"display", a.integer(1)}};
      },
      [](Session& s, const Args& a) { s.takeScreenshot(static_cast<int>(a.integer(1))); });
  r.onAsync(Op::session_handle_screenshot, [](const Args& a) -> Json {
    auto s = live(a);
    if (!s) return "No session";
    const std::string& action = a.text(1);
    // The record names the action, not the folder the user chose.
    s->record({{"op", "session_handle_screenshot"},
               {"action", action.rfind("0:", 0) == 0 ? std::string("save") : action}});
    return s->handleScreenshot(action);
  });
  onPeerCall(r, Op::session_printer_response, 0, [](const Args& a) {
    return Json{{"id", a.integer(1)}, {"path", a.text(2)}, {"printer", a.text(3)}};
  });
  r.onSync(Op::session_get_audit_server_sync, [](const Args& a) -> Json {
    auto s = live(a);
    const std::string& typ = a.text(1);
    if (!s || (typ != "conn" && typ != "conn/active")) return "";
    return s->peer()->settings().auditServer;
  });
  r.onSync(Op::session_get_audit_guid, [](const Args& a) -> Json {
    auto s = live(a);
    return s ? s->auditGuid() : std::string();
  });
  onPeerCall(
      r, Op::session_set_audit_guid, 0,
      [](const Args& a) {
        return Json{{"guid", a.text(1)}};
      },
      [](Session& s, const Args& a) { s.setAuditGuid(a.text(1)); });
  r.onSync(Op::session_get_last_audit_note, [](const Args& a) -> Json {
    auto s = live(a);
    return s ? s->lastAuditNote() : std::string();
  });
  onPeerCall(
      r, Op::session_send_note, 0,
      [](const Args& a) {
        return Json{{"note", a.text(1)}};
      },
      [](Session& s, const Args& a) { s.sendNote(a.text(1)); });
}

}  // namespace

void registerSessions(Registry& registry) {
  registerSetup(registry);
  registerLogin(registry);
  registerFrames(registry);
  registerDisplays(registry);
  registerViewAndQuality(registry);
  registerInputSettings(registry);
  registerOptions(registry);
  registerInput(registry);
  registerActions(registry);
  registerRequests(registry);
}

}  // namespace pendrell::core

PENDRELL_EXPORT uint8_t* session_get_rgba(const char* session_id, int32_t display) {
  if (session_id == nullptr) return nullptr;
  std::string id(session_id);
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto s = pendrell::core::Sessions::instance().findAny(id);
  return s ? s->rgba(display) : nullptr;
}
