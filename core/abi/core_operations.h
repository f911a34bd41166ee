// The operations of the core library: one line each.
//
// X(kind, operation, apiMethod, Result, (ArgType, argName)...)
//   kind      ASYNC (reply on a port), SYNC (returns a WireSyncReturn) or STREAM (items on a port)
//   operation the native symbol is "wire_" followed by this name
//   apiMethod the lower camel case of the operation name, cut at "_" and before a letter that
//             follows a digit (main_generate2fa -> mainGenerate2Fa)
//   Result    Unit, String, Bool, OptString, Usize, F64, StringList, I32, OptBool, OptI32, I64,
//             OptInt32List, or EventToUI (the session streams); a STREAM's Result is its item type
//   ArgType   Text, OptText, SessionId, Bytes, Int32List, TextList, Bool, I32, U32, U64, Usize
//
// Both sides of the bridge expand this list: the UI into its API, wire and decoders, the core into
// its exported symbols. Arguments are in native order. The call kind comes from this list, never
// from the name: some "..._sync" operations are asynchronous.
//
// clang-format off
#pragma once

// Holds the operations as an X-macro: the caller passes the name of its own macro, which is
// expanded once per row with nothing between the expansions, so that macro must supply any
// separator or semicolon. Each argument pair arrives in parentheses as a single variadic argument.
// A row such as main_get_langs passes none, while session_add_sync passes twelve, so code that
// walks the pairs must handle zero to twelve. Every row but the last needs its trailing backslash.
// Lines are joined before comments are removed, so a // comment inside the list would swallow all
// the rows after it.
#define PENDRELL_OPERATIONS(X) \
  X(ASYNC, main_get_option, mainGetOption, String, (Text, key)) \
  X(SYNC, main_get_option_sync, mainGetOptionSync, String, (Text, key)) \
  X(ASYNC, main_set_option, mainSetOption, Unit, (Text, key), (Text, value)) \
  X(SYNC, main_get_local_option, mainGetLocalOption, String, (Text, key)) \
  X(ASYNC, main_set_local_option, mainSetLocalOption, Unit, (Text, key), (Text, value)) \
  X(SYNC, main_get_user_default_option, mainGetUserDefaultOption, String, (Text, key)) \
  X(ASYNC, main_set_user_default_option, mainSetUserDefaultOption, Unit, (Text, key), (Text, value)) \
  X(SYNC, main_get_peer_option_sync, mainGetPeerOptionSync, String, (Text, id), (Text, key)) \
  X(ASYNC, main_set_peer_option, mainSetPeerOption, Unit, (Text, id), (Text, key), (Text, value)) \
  X(SYNC, main_get_peer_ui_option_sync, mainGetPeerUiOptionSync, String, (Text, id), (Text, k)) \
  X(SYNC, main_set_peer_ui_option_sync, mainSetPeerUiOptionSync, Unit, (Text, id), (Text, k), (Text, v)) \
  X(SYNC, main_get_buildin_option, mainGetBuildinOption, String, (Text, key)) \
  X(SYNC, main_is_option_fixed, mainIsOptionFixed, Bool, (Text, key)) \
  X(SYNC, main_show_option, mainShowOption, Bool, (Text, key)) \
  X(ASYNC, main_get_common, mainGetCommon, String, (Text, key)) \
  X(SYNC, main_get_common_sync, mainGetCommonSync, String, (Text, key)) \
  X(ASYNC, main_set_common, mainSetCommon, Unit, (Text, key), (Text, value)) \
  X(SYNC, main_get_env, mainGetEnv, String, (Text, key)) \
  X(SYNC, main_set_env, mainSetEnv, Unit, (Text, key), (Text, value)) \
  X(ASYNC, main_set_home_dir, mainSetHomeDir, Unit, (Text, home)) \
  X(ASYNC, main_get_home_dir, mainGetHomeDir, String) \
  X(SYNC, main_video_save_directory, mainVideoSaveDirectory, String, (Bool, root)) \
  X(ASYNC, main_change_theme, mainChangeTheme, Unit, (Text, dark)) \
  X(ASYNC, main_change_language, mainChangeLanguage, Unit, (Text, lang)) \
  X(ASYNC, main_get_langs, mainGetLangs, String) \
  X(ASYNC, main_get_app_name, mainGetAppName, String) \
  X(SYNC, main_get_app_name_sync, mainGetAppNameSync, String) \
  X(ASYNC, main_get_version, mainGetVersion, String) \
  X(ASYNC, main_get_build_date, mainGetBuildDate, String) \
  X(SYNC, main_uri_prefix_sync, mainUriPrefixSync, String) \
  X(SYNC, main_is_installed, mainIsInstalled, Bool) \
  X(SYNC, main_max_encrypt_len, mainMaxEncryptLen, Usize) \
  X(SYNC, main_get_displays, mainGetDisplays, String) \
  X(SYNC, main_get_main_display, mainGetMainDisplay, String) \
  X(SYNC, main_current_is_wayland, mainCurrentIsWayland, Bool) \
  X(SYNC, main_clip_cursor, mainClipCursor, Bool, (I32, left), (I32, top), (I32, right), (I32, bottom), (Bool, enable)) \
  X(SYNC, main_set_cursor_position, mainSetCursorPosition, Bool, (I32, x), (I32, y)) \
  X(SYNC, main_hide_dock, mainHideDock, Bool) \
  X(SYNC, main_get_printer_names, mainGetPrinterNames, String) \
  X(ASYNC, main_get_sound_inputs, mainGetSoundInputs, StringList) \
  X(SYNC, main_audio_support_loopback, mainAudioSupportLoopback, Bool) \
  X(SYNC, main_has_file_clipboard, mainHasFileClipboard, Bool) \
  X(ASYNC, main_handle_wayland_screencast_restore_token, mainHandleWaylandScreencastRestoreToken, String, (Text, key), (Text, value)) \
  X(SYNC, main_has_hwcodec, mainHasHwcodec, Bool) \
  X(SYNC, main_has_vram, mainHasVram, Bool) \
  X(ASYNC, main_check_hwcodec, mainCheckHwcodec, Unit) \
  X(SYNC, main_supported_hwdecodings, mainSupportedHwdecodings, String) \
  X(SYNC, main_has_gpu_texture_render, mainHasGpuTextureRender, Bool) \
  X(SYNC, main_get_use_texture_render, mainGetUseTextureRender, Bool) \
  X(ASYNC, main_support_remove_wallpaper, mainSupportRemoveWallpaper, Bool) \
  X(ASYNC, main_test_wallpaper, mainTestWallpaper, Unit, (U64, second)) \
  X(SYNC, main_supported_privacy_mode_impls, mainSupportedPrivacyModeImpls, String) \
  X(SYNC, main_default_privacy_mode_impl, mainDefaultPrivacyModeImpl, String) \
  X(SYNC, main_is_share_rdp, mainIsShareRdp, Bool) \
  X(ASYNC, main_set_share_rdp, mainSetShareRdp, Unit, (Bool, enable)) \
  X(SYNC, main_init_input_source, mainInitInputSource, Unit) \
  X(SYNC, main_get_input_source, mainGetInputSource, String) \
  X(SYNC, main_supported_input_source, mainSupportedInputSource, String) \
  X(ASYNC, main_set_input_source, mainSetInputSource, Unit, (SessionId, sessionId), (Text, value)) \
  X(ASYNC, main_init, mainInit, Unit, (Text, appDir), (Text, customClientConfig)) \
  X(ASYNC, main_device_id, mainDeviceId, Unit, (Text, id)) \
  X(ASYNC, main_device_name, mainDeviceName, Unit, (Text, name)) \
  X(ASYNC, main_check_connect_status, mainCheckConnectStatus, Unit) \
  X(ASYNC, main_start_service, mainStartService, Unit) \
  X(ASYNC, main_get_connect_status, mainGetConnectStatus, String) \
  X(ASYNC, main_get_error, mainGetError, String) \
  X(ASYNC, main_get_my_id, mainGetMyId, String) \
  X(ASYNC, main_get_uuid, mainGetUuid, String) \
  X(ASYNC, main_get_fingerprint, mainGetFingerprint, String) \
  X(ASYNC, main_change_id, mainChangeId, Unit, (Text, newId)) \
  X(ASYNC, main_get_async_status, mainGetAsyncStatus, String) \
  X(ASYNC, main_get_temporary_password, mainGetTemporaryPassword, String) \
  X(ASYNC, main_update_temporary_password, mainUpdateTemporaryPassword, Unit) \
  X(ASYNC, main_set_permanent_password_with_result, mainSetPermanentPasswordWithResult, Bool, (Text, password)) \
  X(SYNC, main_get_unlock_pin, mainGetUnlockPin, String) \
  X(SYNC, main_set_unlock_pin, mainSetUnlockPin, String, (Text, pin)) \
  X(ASYNC, main_check_super_user_permission, mainCheckSuperUserPermission, Bool) \
  X(ASYNC, main_check_mouse_time, mainCheckMouseTime, Unit) \
  X(ASYNC, main_get_mouse_time, mainGetMouseTime, F64) \
  X(ASYNC, main_generate2fa, mainGenerate2Fa, String) \
  X(ASYNC, main_verify2fa, mainVerify2Fa, Bool, (Text, code)) \
  X(SYNC, main_has_valid_2fa_sync, mainHasValid2FaSync, Bool) \
  X(SYNC, main_has_valid_bot_sync, mainHasValidBotSync, Bool) \
  X(ASYNC, main_verify_bot, mainVerifyBot, String, (Text, token)) \
  X(ASYNC, main_get_trusted_devices, mainGetTrustedDevices, String) \
  X(ASYNC, main_remove_trusted_devices, mainRemoveTrustedDevices, Unit, (Text, json)) \
  X(ASYNC, main_clear_trusted_devices, mainClearTrustedDevices, Unit) \
  X(ASYNC, main_get_socks, mainGetSocks, StringList) \
  X(ASYNC, main_set_socks, mainSetSocks, Unit, (Text, proxy), (Text, username), (Text, password)) \
  X(ASYNC, main_test_if_valid_server, mainTestIfValidServer, String, (Text, server), (Bool, testWithProxy)) \
  X(ASYNC, main_is_using_public_server, mainIsUsingPublicServer, Bool) \
  X(ASYNC, main_get_proxy_status, mainGetProxyStatus, Bool) \
  X(ASYNC, main_http_request, mainHttpRequest, Unit, (Text, url), (Text, method), (OptText, body), (Text, header)) \
  X(ASYNC, main_get_http_status, mainGetHttpStatus, OptString, (Text, url)) \
  X(ASYNC, main_get_api_server, mainGetApiServer, String) \
  X(ASYNC, main_account_auth, mainAccountAuth, Unit, (Text, op), (Bool, rememberMe)) \
  X(ASYNC, main_account_auth_result, mainAccountAuthResult, String) \
  X(ASYNC, main_account_auth_cancel, mainAccountAuthCancel, Unit) \
  X(SYNC, main_get_login_device_info, mainGetLoginDeviceInfo, String) \
  X(ASYNC, main_load_ab, mainLoadAb, String) \
  X(ASYNC, main_save_ab, mainSaveAb, Unit, (Text, json)) \
  X(ASYNC, main_clear_ab, mainClearAb, Unit) \
  X(ASYNC, main_load_group, mainLoadGroup, String) \
  X(ASYNC, main_save_group, mainSaveGroup, Unit, (Text, json)) \
  X(ASYNC, main_clear_group, mainClearGroup, Unit) \
  X(ASYNC, main_handle_relay_id, mainHandleRelayId, String, (Text, id)) \
  X(ASYNC, main_load_recent_peers, mainLoadRecentPeers, Unit) \
  X(ASYNC, main_get_new_stored_peers, mainGetNewStoredPeers, String) \
  X(ASYNC, main_load_recent_peers_for_ab, mainLoadRecentPeersForAb, String, (Text, filter)) \
  X(SYNC, main_get_peer_sync, mainGetPeerSync, String, (Text, id)) \
  X(ASYNC, main_set_peer_alias, mainSetPeerAlias, Unit, (Text, id), (Text, alias)) \
  X(SYNC, session_add_sync, sessionAddSync, String, (SessionId, sessionId), (Text, id), (Bool, isFileTransfer), (Bool, isViewCamera), (Bool, isPortForward), (Bool, isRdp), (Bool, isTerminal), (Text, switchUuid), (Bool, forceRelay), (Text, password), (Bool, isSharedPassword), (OptText, connToken)) \
  X(SYNC, session_add_existed_sync, sessionAddExistedSync, String, (Text, id), (SessionId, sessionId), (Int32List, displays), (Bool, isViewCamera)) \
  X(STREAM, session_start, sessionStart, EventToUI, (SessionId, sessionId), (Text, id)) \
  X(STREAM, session_start_with_displays, sessionStartWithDisplays, EventToUI, (SessionId, sessionId), (Text, id), (Int32List, displays)) \
  X(ASYNC, session_close, sessionClose, Unit, (SessionId, sessionId)) \
  X(ASYNC, session_reconnect, sessionReconnect, Unit, (SessionId, sessionId), (Bool, forceRelay)) \
  X(SYNC, session_get_conn_token, sessionGetConnToken, OptString, (SessionId, sessionId)) \
  X(ASYNC, session_get_platform, sessionGetPlatform, String, (SessionId, sessionId), (Bool, isRemote)) \
  X(SYNC, session_is_multi_ui_session, sessionIsMultiUiSession, Bool, (SessionId, sessionId)) \
  X(SYNC, session_get_common_sync, sessionGetCommonSync, OptString, (SessionId, sessionId), (Text, key), (Text, param)) \
  X(ASYNC, session_set_common, sessionSetCommon, Unit, (SessionId, sessionId), (Text, key), (Text, value)) \
  X(ASYNC, session_on_waiting_for_image_dialog_show, sessionOnWaitingForImageDialogShow, Unit, (SessionId, sessionId)) \
  X(ASYNC, session_login, sessionLogin, Unit, (SessionId, sessionId), (Text, osUsername), (Text, osPassword), (Text, password), (Bool, remember)) \
  X(ASYNC, session_send2fa, sessionSend2Fa, Unit, (SessionId, sessionId), (Text, code), (Bool, trustThisDevice)) \
  X(ASYNC, session_get_remember, sessionGetRemember, OptBool, (SessionId, sessionId)) \
  X(SYNC, session_get_enable_trusted_devices, sessionGetEnableTrustedDevices, Bool, (SessionId, sessionId)) \
  X(SYNC, session_get_rgba_size, sessionGetRgbaSize, Usize, (SessionId, sessionId), (Usize, display)) \
  X(SYNC, session_next_rgba, sessionNextRgba, Unit, (SessionId, sessionId), (Usize, display)) \
  X(SYNC, session_register_pixelbuffer_texture, sessionRegisterPixelbufferTexture, Unit, (SessionId, sessionId), (Usize, display), (Usize, ptr)) \
  X(SYNC, session_register_gpu_texture, sessionRegisterGpuTexture, Unit, (SessionId, sessionId), (Usize, display), (Usize, ptr)) \
  X(ASYNC, session_refresh, sessionRefresh, Unit, (SessionId, sessionId), (Usize, display)) \
  X(ASYNC, session_request_new_display_init_msgs, sessionRequestNewDisplayInitMsgs, Unit, (SessionId, sessionId), (Usize, display)) \
  X(ASYNC, session_switch_display, sessionSwitchDisplay, Unit, (Bool, isDesktop), (SessionId, sessionId), (Int32List, value)) \
  X(ASYNC, session_set_size, sessionSetSize, Unit, (SessionId, sessionId), (Usize, display), (Usize, width), (Usize, height)) \
  X(ASYNC, session_change_resolution, sessionChangeResolution, Unit, (SessionId, sessionId), (I32, display), (I32, width), (I32, height)) \
  X(ASYNC, session_toggle_virtual_display, sessionToggleVirtualDisplay, Unit, (SessionId, sessionId), (I32, index), (Bool, on)) \
  X(SYNC, session_get_displays_as_individual_windows, sessionGetDisplaysAsIndividualWindows, OptString, (SessionId, sessionId)) \
  X(ASYNC, session_set_displays_as_individual_windows, sessionSetDisplaysAsIndividualWindows, Unit, (SessionId, sessionId), (Text, value)) \
  X(SYNC, session_get_use_all_my_displays_for_the_remote_session, sessionGetUseAllMyDisplaysForTheRemoteSession, OptString, (SessionId, sessionId)) \
  X(ASYNC, session_set_use_all_my_displays_for_the_remote_session, sessionSetUseAllMyDisplaysForTheRemoteSession, Unit, (SessionId, sessionId), (Text, value)) \
  X(ASYNC, session_toggle_privacy_mode, sessionTogglePrivacyMode, Unit, (SessionId, sessionId), (Text, implKey), (Bool, on)) \
  X(ASYNC, session_get_view_style, sessionGetViewStyle, OptString, (SessionId, sessionId)) \
  X(ASYNC, session_set_view_style, sessionSetViewStyle, Unit, (SessionId, sessionId), (Text, value)) \
  X(ASYNC, session_get_scroll_style, sessionGetScrollStyle, OptString, (SessionId, sessionId)) \
  X(ASYNC, session_set_scroll_style, sessionSetScrollStyle, Unit, (SessionId, sessionId), (Text, value)) \
  X(ASYNC, session_get_edge_scroll_edge_thickness, sessionGetEdgeScrollEdgeThickness, OptI32, (SessionId, sessionId)) \
  X(ASYNC, session_set_edge_scroll_edge_thickness, sessionSetEdgeScrollEdgeThickness, Unit, (SessionId, sessionId), (I32, value)) \
  X(ASYNC, session_get_ui_option, sessionGetUiOption, OptString, (SessionId, sessionId), (Text, k)) \
  X(ASYNC, session_set_ui_option, sessionSetUiOption, Unit, (SessionId, sessionId), (Text, k), (Text, v)) \
  X(ASYNC, session_get_image_quality, sessionGetImageQuality, OptString, (SessionId, sessionId)) \
  X(ASYNC, session_set_image_quality, sessionSetImageQuality, Unit, (SessionId, sessionId), (Text, value)) \
  X(ASYNC, session_get_custom_image_quality, sessionGetCustomImageQuality, OptInt32List, (SessionId, sessionId)) \
  X(ASYNC, session_set_custom_image_quality, sessionSetCustomImageQuality, Unit, (SessionId, sessionId), (I32, value)) \
  X(ASYNC, session_set_custom_fps, sessionSetCustomFps, Unit, (SessionId, sessionId), (I32, fps)) \
  X(ASYNC, session_alternative_codecs, sessionAlternativeCodecs, String, (SessionId, sessionId)) \
  X(ASYNC, session_change_prefer_codec, sessionChangePreferCodec, Unit, (SessionId, sessionId)) \
  X(ASYNC, session_get_keyboard_mode, sessionGetKeyboardMode, OptString, (SessionId, sessionId)) \
  X(ASYNC, session_set_keyboard_mode, sessionSetKeyboardMode, Unit, (SessionId, sessionId), (Text, value)) \
  X(SYNC, session_is_keyboard_mode_supported, sessionIsKeyboardModeSupported, Bool, (SessionId, sessionId), (Text, mode)) \
  X(ASYNC, session_get_trackpad_speed, sessionGetTrackpadSpeed, OptI32, (SessionId, sessionId)) \
  X(ASYNC, session_set_trackpad_speed, sessionSetTrackpadSpeed, Unit, (SessionId, sessionId), (I32, value)) \
  X(SYNC, session_get_reverse_mouse_wheel_sync, sessionGetReverseMouseWheelSync, OptString, (SessionId, sessionId)) \
  X(ASYNC, session_set_reverse_mouse_wheel, sessionSetReverseMouseWheel, Unit, (SessionId, sessionId), (Text, value)) \
  X(ASYNC, session_get_option, sessionGetOption, OptString, (SessionId, sessionId), (Text, arg)) \
  X(ASYNC, session_peer_option, sessionPeerOption, Unit, (SessionId, sessionId), (Text, name), (Text, value)) \
  X(ASYNC, session_get_peer_option, sessionGetPeerOption, String, (SessionId, sessionId), (Text, name)) \
  X(SYNC, session_get_toggle_option_sync, sessionGetToggleOptionSync, Bool, (SessionId, sessionId), (Text, arg)) \
  X(ASYNC, session_get_toggle_option, sessionGetToggleOption, OptBool, (SessionId, sessionId), (Text, arg)) \
  X(ASYNC, session_toggle_option, sessionToggleOption, Unit, (SessionId, sessionId), (Text, value)) \
  X(ASYNC, session_send_mouse, sessionSendMouse, Unit, (SessionId, sessionId), (Text, msg)) \
  X(ASYNC, session_send_pointer, sessionSendPointer, Unit, (SessionId, sessionId), (Text, msg)) \
  X(ASYNC, session_handle_ui_key_event, sessionHandleUiKeyEvent, Unit, (SessionId, sessionId), (Text, character), (I32, usbHid), (I32, lockModes), (Bool, downOrUp)) \
  X(ASYNC, session_handle_ui_raw_key_event, sessionHandleUiRawKeyEvent, Unit, (SessionId, sessionId), (Text, name), (I32, platformCode), (I32, positionCode), (I32, lockModes), (Bool, downOrUp)) \
  X(ASYNC, session_input_key, sessionInputKey, Unit, (SessionId, sessionId), (Text, name), (Bool, down), (Bool, press), (Bool, alt), (Bool, ctrl), (Bool, shift), (Bool, command)) \
  X(ASYNC, session_input_string, sessionInputString, Unit, (SessionId, sessionId), (Text, value)) \
  X(SYNC, session_enter_or_leave, sessionEnterOrLeave, Unit, (SessionId, sessionId), (Bool, enter)) \
  X(ASYNC, session_input_os_password, sessionInputOsPassword, Unit, (SessionId, sessionId), (Text, value)) \
  X(ASYNC, session_ctrl_alt_del, sessionCtrlAltDel, Unit, (SessionId, sessionId)) \
  X(ASYNC, session_lock_screen, sessionLockScreen, Unit, (SessionId, sessionId)) \
  X(ASYNC, session_restart_remote_device, sessionRestartRemoteDevice, Unit, (SessionId, sessionId)) \
  X(ASYNC, session_elevate_direct, sessionElevateDirect, Unit, (SessionId, sessionId)) \
  X(ASYNC, session_elevate_with_logon, sessionElevateWithLogon, Unit, (SessionId, sessionId), (Text, username), (Text, password)) \
  X(ASYNC, session_send_selected_session_id, sessionSendSelectedSessionId, Unit, (SessionId, sessionId), (Text, sid)) \
  X(ASYNC, session_switch_sides, sessionSwitchSides, Unit, (SessionId, sessionId)) \
  X(ASYNC, session_read_remote_dir, sessionReadRemoteDir, Unit, (SessionId, sessionId), (Text, path), (Bool, includeHidden)) \
  X(ASYNC, session_read_local_dir_sync, sessionReadLocalDirSync, String, (SessionId, sessionId), (Text, path), (Bool, showHidden)) \
  X(ASYNC, session_read_remote_empty_dirs_recursive_sync, sessionReadRemoteEmptyDirsRecursiveSync, Unit, (SessionId, sessionId), (Text, path), (Bool, includeHidden)) \
  X(ASYNC, session_read_local_empty_dirs_recursive_sync, sessionReadLocalEmptyDirsRecursiveSync, String, (SessionId, sessionId), (Text, path), (Bool, includeHidden)) \
  X(ASYNC, session_read_dir_to_remove_recursive, sessionReadDirToRemoveRecursive, Unit, (SessionId, sessionId), (I32, actId), (Text, path), (Bool, isRemote), (Bool, showHidden)) \
  X(ASYNC, session_send_files, sessionSendFiles, Unit, (SessionId, sessionId), (I32, actId), (Text, path), (Text, to), (I32, fileNum), (Bool, includeHidden), (Bool, isRemote), (Bool, isDir)) \
  X(ASYNC, session_add_job, sessionAddJob, Unit, (SessionId, sessionId), (I32, actId), (Text, path), (Text, to), (I32, fileNum), (Bool, includeHidden), (Bool, isRemote)) \
  X(ASYNC, session_resume_job, sessionResumeJob, Unit, (SessionId, sessionId), (I32, actId), (Bool, isRemote)) \
  X(ASYNC, session_cancel_job, sessionCancelJob, Unit, (SessionId, sessionId), (I32, actId)) \
  X(ASYNC, session_set_confirm_override_file, sessionSetConfirmOverrideFile, Unit, (SessionId, sessionId), (I32, actId), (I32, fileNum), (Bool, needOverride), (Bool, remember), (Bool, isUpload)) \
  X(ASYNC, session_create_dir, sessionCreateDir, Unit, (SessionId, sessionId), (I32, actId), (Text, path), (Bool, isRemote)) \
  X(ASYNC, session_remove_file, sessionRemoveFile, Unit, (SessionId, sessionId), (I32, actId), (Text, path), (I32, fileNum), (Bool, isRemote)) \
  X(ASYNC, session_remove_all_empty_dirs, sessionRemoveAllEmptyDirs, Unit, (SessionId, sessionId), (I32, actId), (Text, path), (Bool, isRemote)) \
  X(ASYNC, session_rename_file, sessionRenameFile, Unit, (SessionId, sessionId), (I32, actId), (Text, path), (Text, newName), (Bool, isRemote)) \
  X(ASYNC, session_open_terminal, sessionOpenTerminal, Unit, (SessionId, sessionId), (I32, terminalId), (U32, rows), (U32, cols)) \
  X(ASYNC, session_send_terminal_input, sessionSendTerminalInput, Unit, (SessionId, sessionId), (I32, terminalId), (Text, data)) \
  X(ASYNC, session_resize_terminal, sessionResizeTerminal, Unit, (SessionId, sessionId), (I32, terminalId), (U32, rows), (U32, cols)) \
  X(ASYNC, session_close_terminal, sessionCloseTerminal, Unit, (SessionId, sessionId), (I32, terminalId)) \
  X(ASYNC, session_add_port_forward, sessionAddPortForward, Unit, (SessionId, sessionId), (I32, localPort), (Text, remoteHost), (I32, remotePort)) \
  X(ASYNC, session_remove_port_forward, sessionRemovePortForward, Unit, (SessionId, sessionId), (I32, localPort)) \
  X(ASYNC, session_new_rdp, sessionNewRdp, Unit, (SessionId, sessionId)) \
  X(ASYNC, session_send_chat, sessionSendChat, Unit, (SessionId, sessionId), (Text, text)) \
  X(ASYNC, session_request_voice_call, sessionRequestVoiceCall, Unit, (SessionId, sessionId)) \
  X(ASYNC, session_close_voice_call, sessionCloseVoiceCall, Unit, (SessionId, sessionId)) \
  X(ASYNC, session_record_screen, sessionRecordScreen, Unit, (SessionId, sessionId), (Bool, start)) \
  X(SYNC, session_get_is_recording, sessionGetIsRecording, Bool, (SessionId, sessionId)) \
  X(ASYNC, session_take_screenshot, sessionTakeScreenshot, Unit, (SessionId, sessionId), (Usize, display)) \
  X(ASYNC, session_handle_screenshot, sessionHandleScreenshot, String, (SessionId, sessionId), (Text, action)) \
  X(ASYNC, session_printer_response, sessionPrinterResponse, Unit, (SessionId, sessionId), (I32, id), (Text, path), (Text, printerName)) \
  X(SYNC, session_get_audit_server_sync, sessionGetAuditServerSync, String, (SessionId, sessionId), (Text, typ)) \
  X(SYNC, session_get_conn_session_id, sessionGetConnSessionId, String, (SessionId, sessionId)) \
  X(SYNC, session_get_audit_guid, sessionGetAuditGuid, String, (SessionId, sessionId)) \
  X(ASYNC, session_set_audit_guid, sessionSetAuditGuid, Unit, (SessionId, sessionId), (Text, guid)) \
  X(SYNC, session_get_last_audit_note, sessionGetLastAuditNote, String, (SessionId, sessionId)) \
  X(ASYNC, session_send_note, sessionSendNote, Unit, (SessionId, sessionId), (Text, note)) \
  X(ASYNC, cm_init, cmInit, Unit) \
  X(ASYNC, cm_get_config, cmGetConfig, String, (Text, name)) \
  X(ASYNC, cm_get_clients_state, cmGetClientsState, String) \
  X(ASYNC, cm_check_clients_length, cmCheckClientsLength, OptString, (Usize, length)) \
  X(ASYNC, cm_get_clients_length, cmGetClientsLength, Usize) \
  X(ASYNC, cm_login_res, cmLoginRes, Unit, (I32, connId), (Bool, res)) \
  X(ASYNC, cm_close_connection, cmCloseConnection, Unit, (I32, connId)) \
  X(ASYNC, cm_remove_disconnected_connection, cmRemoveDisconnectedConnection, Unit, (I32, connId)) \
  X(ASYNC, cm_switch_permission, cmSwitchPermission, Unit, (I32, connId), (Text, name), (Bool, enabled)) \
  X(ASYNC, cm_switch_back, cmSwitchBack, Unit, (I32, connId)) \
  X(SYNC, cm_can_elevate, cmCanElevate, Bool) \
  X(ASYNC, cm_elevate_portable, cmElevatePortable, Unit, (I32, connId)) \
  X(ASYNC, option_synced, optionSynced, Bool) \
  X(ASYNC, cm_check_click_time, cmCheckClickTime, Unit, (I32, connId)) \
  X(ASYNC, cm_get_click_time, cmGetClickTime, F64) \
  X(ASYNC, cm_send_chat, cmSendChat, Unit, (I32, connId), (Text, msg)) \
  X(ASYNC, cm_handle_incoming_voice_call, cmHandleIncomingVoiceCall, Unit, (I32, id), (Bool, accept)) \
  X(ASYNC, cm_close_voice_call, cmCloseVoiceCall, Unit, (I32, id)) \
  X(ASYNC, get_voice_call_input_device, getVoiceCallInputDevice, String, (Bool, isCm)) \
  X(ASYNC, set_voice_call_input_device, setVoiceCallInputDevice, Unit, (Bool, isCm), (Text, device)) \
  X(SYNC, plugin_feature_is_enabled, pluginFeatureIsEnabled, Bool) \
  X(ASYNC, plugin_list_reload, pluginListReload, Unit) \
  X(ASYNC, plugin_install, pluginInstall, Unit, (Text, id), (Bool, b)) \
  X(SYNC, plugin_is_enabled, pluginIsEnabled, Bool, (Text, id)) \
  X(SYNC, plugin_enable, pluginEnable, Unit, (Text, id), (Bool, v)) \
  X(ASYNC, plugin_sync_ui, pluginSyncUi, Unit, (Text, syncTo)) \
  X(SYNC, plugin_get_session_option, pluginGetSessionOption, OptString, (Text, id), (Text, peer), (Text, key)) \
  X(SYNC, plugin_get_shared_option, pluginGetSharedOption, OptString, (Text, id), (Text, key)) \
  X(ASYNC, plugin_event, pluginEvent, Unit, (Text, id), (Text, peer), (Bytes, event)) \
  X(SYNC, install_install_path, installInstallPath, String) \
  X(SYNC, install_install_options, installInstallOptions, String) \
  X(SYNC, install_show_run_without_install, installShowRunWithoutInstall, Bool) \
  X(ASYNC, install_install_me, installInstallMe, Unit, (Text, options), (Text, path)) \
  X(ASYNC, install_run_without_install, installRunWithoutInstall, Unit) \
  X(SYNC, is_incoming_only, isIncomingOnly, Bool) \
  X(SYNC, is_outgoing_only, isOutgoingOnly, Bool) \
  X(SYNC, is_disable_settings, isDisableSettings, Bool) \
  X(SYNC, is_disable_account, isDisableAccount, Bool) \
  X(SYNC, is_disable_ab, isDisableAb, Bool) \
  X(SYNC, is_disable_group_panel, isDisableGroupPanel, Bool) \
  X(SYNC, is_custom_client, isCustomClient, Bool) \
  X(SYNC, get_local_ui_option, getLocalUiOption, String, (Text, k)) \
  X(ASYNC, set_local_ui_option, setLocalUiOption, Unit, (Text, k), (Text, v)) \
  X(SYNC, translate, translate, String, (Text, name), (Text, locale)) \
  X(SYNC, version_to_number, versionToNumber, I64, (Text, v)) \
  X(STREAM, start_global_event_stream, startGlobalEventStream, String, (Text, appType)) \
  X(SYNC, get_local_kb_layout_type, getLocalKbLayoutType, String) \
  X(ASYNC, set_local_kb_layout_type, setLocalKbLayoutType, Unit, (Text, kbLayoutType)) \
  X(SYNC, get_double_click_time, getDoubleClickTime, I32) \
  X(SYNC, get_next_texture_key, getNextTextureKey, I32) \
  X(ASYNC, set_cur_session_id, setCurSessionId, Unit, (SessionId, sessionId)) \
  X(SYNC, peer_get_sessions_count, peerGetSessionsCount, Usize, (Text, id), (I32, connType)) \
  X(SYNC, will_session_close_close_session, willSessionCloseCloseSession, Bool, (SessionId, sessionId)) \
  X(SYNC, is_support_multi_ui_session, isSupportMultiUiSession, Bool, (Text, version)) \
  X(ASYNC, host_stop_system_key_propagate, hostStopSystemKeyPropagate, Unit, (Bool, stopped)) \
  X(ASYNC, query_onlines, queryOnlines, Unit, (TextList, ids)) \
  X(ASYNC, send_url_scheme, sendUrlScheme, Unit, (Text, url))
// clang-format on
