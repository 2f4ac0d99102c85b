-- Builds an Ardour session with one stereo track that runs a plug-in, headless on the Dummy backend.
-- Usage: ardour7-lua make-session.lua SESSION_DIR SESSION_NAME PLUGIN [preset=LABEL | INDEX:STEP | INDEX=VALUE ...]
-- PLUGIN is a Linux VST's name, "vst3:" followed by a VST3 plug-in's name, or "lv2:" followed by an LV2
-- plug-in's URI.
-- Each INDEX:STEP moves parameter INDEX to the STEPth position of Ardour's own stepping for it (the lower end
-- plus STEP times the step its descriptor holds, as the generic editor steps it) through Ardour's control,
-- and prints what the plug-in then reports; each INDEX=VALUE sets the control to VALUE exactly.
io.stdout:setvbuf("no")
local dir, name, plugin_name = arg[1], arg[2], arg[3]
if not (dir and name and plugin_name) then
  print("usage: make-session.lua SESSION_DIR SESSION_NAME PLUGIN")
  quit()
end
local plugin_type = ARDOUR.PluginType.LXVST
if string.sub(plugin_name, 1, 4) == "lv2:" then
  plugin_type = ARDOUR.PluginType.LV2
  plugin_name = string.sub(plugin_name, 5)
elseif string.sub(plugin_name, 1, 5) == "vst3:" then
  plugin_type = ARDOUR.PluginType.VST3
  plugin_name = string.sub(plugin_name, 6)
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

-- Waits until done() holds, polling; false when it has not after `seconds` (a loaded machine can take long).
local function wait_for(done, seconds)
  local limit = seconds * 100
  for _ = 1, limit do
    if done() then return true end
    ARDOUR.LuaAPI.usleep(10000)
  end
  return done()
end

-- Ardour connects a new track's outputs to the master bus from its own auto-connect thread, some time after
-- new_audio_track returns; a session saved before that plays nothing into the export.
local master_in = s:master_out():input()
local function outputs_reach_master()
  for c = 0, 1 do
    if not track:output():audio(c):connected_to(master_in:audio(c):name()) then return false end
  end
  return true
end
if not wait_for(outputs_reach_master, 60) then
  print("ERROR: the track's outputs never reached the master bus")
  quit()
end
-- Only now, with the engine running, may the plug-in list be read (earlier it crashes).
local plugin = ARDOUR.LuaAPI.new_plugin(s, plugin_name, plugin_type, "")
if plugin:isnil() then
  print("ERROR: plug-in " .. plugin_name .. " not found; was it scanned?")
  quit()
end
track:add_processor_by_index(plugin, 0, nil, true)
local insert = plugin:to_insert():plugin(0)
local set_exactly = false
for a = 4, #arg do
  local index, value = string.match(arg[a], "^(%d+)=([-%d.eE+]+)$")
  local preset = string.match(arg[a], "^preset=(.+)$")
  if preset then
    -- preset=LABEL: the plug-in's preset of that label, loaded as Ardour's preset menu loads it.
    local record = insert:preset_by_label(preset)
    if record == nil then
      print("ERROR: no preset " .. preset)
      quit()
    end
    print(string.format("PRESET %s %s", record.uri, tostring(insert:load_preset(record))))
    set_exactly = true
  elseif index then
    -- INDEX=VALUE: the control takes VALUE as it stands, in the plug-in's own units (an LV2 port's unit).
    index, value = tonumber(index), tonumber(value)
    local ok = ARDOUR.LuaAPI.set_processor_param(plugin, index, value)
    print(string.format("SET %d %.9g %s received %.9g", index, value, tostring(ok),
                        ARDOUR.LuaAPI.get_processor_param(plugin, index)))
    set_exactly = true
  else
    local step
    index, step = string.match(arg[a], "^(%d+):(%d+)$")
    if not index then
      print("ERROR: bad parameter setting " .. arg[a])
      quit()
    end
    index, step = tonumber(index), tonumber(step)
    local _, t = insert:get_parameter_descriptor(index, ARDOUR.ParameterDescriptor())
    local d = t[2]
    local value = math.min(d.lower + step * d.step, d.upper)
    ARDOUR.LuaAPI.set_processor_param(plugin, index, value)
    local received = ARDOUR.LuaAPI.get_processor_param(plugin, index)
    print(string.format("STEP %d %d range %.9g %.9g step %.9g sent %.9g received %.9g", index, step, d.lower,
                        d.upper, d.step, value, received))
  end
end
-- A plug-in that keeps its values in its own saved state (LV2) takes control values in its next process
-- cycles; the engine runs a second's worth of them before the session is saved.
if set_exactly then
  local from = AudioEngine:processed_samples()
  if not wait_for(function() return AudioEngine:processed_samples() - from >= 44100 end, 60) then
    print("ERROR: the engine did not run a second of process cycles after the values were set")
    quit()
  end
end
-- The panner of a stereo track would fold the plug-in's two outputs into a stereo image of their sum.
track:panner_shell():set_bypassed(true)
s:save_state("", false, false, false, false, false)
print("OK: session saved")
close_session()
