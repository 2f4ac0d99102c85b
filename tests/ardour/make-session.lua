-- Builds an Ardour session with one stereo track that runs a Linux VST plug-in, headless on the Dummy backend.
-- Usage: ardour7-lua make-session.lua SESSION_DIR SESSION_NAME PLUGIN_NAME
io.stdout:setvbuf("no")
local dir, name, plugin_name = arg[1], arg[2], arg[3]
if not (dir and name and plugin_name) then
  print("usage: make-session.lua SESSION_DIR SESSION_NAME PLUGIN_NAME")
  quit()
end

-- The Dummy backend is hidden by default; it needs no audio server and no sound card.
ARDOUR.config():set_hide_dummy_backend(false)
if AudioEngine:set_backend("None (Dummy)", "", "") == nil then
  print("ERROR: no Dummy backend")
  quit()
end
if AudioEngine:start(false) ~= 0 then
  print("ERROR: the audio engine did not start")
  quit()
end

local s = create_session(dir, name, 44100)
if s == nil then
  print("ERROR: cannot create session " .. dir)
  quit()
end

local tracks = s:new_audio_track(2, 2, nil, 1, "Echo", ARDOUR.PresentationInfo.max_order,
                                 ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
-- Only now, with the engine running, may the plug-in list be read (earlier it crashes).
local plugin = ARDOUR.LuaAPI.new_plugin(s, plugin_name, ARDOUR.PluginType.LXVST, "")
if plugin:isnil() then
  print("ERROR: plug-in " .. plugin_name .. " not found; was it scanned?")
  quit()
end
track:add_processor_by_index(plugin, 0, nil, true)
-- The panner of a stereo track would fold the plug-in's two outputs into a stereo image of their sum.
track:panner_shell():set_bypassed(true)
s:save_state("", false, false, false, false, false)
print("OK: session saved")
close_session()
