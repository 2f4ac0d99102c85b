-- Prints the LV2 plug-ins Ardour found with a URI and the presets it lists for each, headless.
-- Usage: ardour7-lua list-presets.lua URI
io.stdout:setvbuf("no")
local uri = arg[1]
ARDOUR.config():set_hide_dummy_backend(false)
if AudioEngine:set_backend("None (Dummy)", "", "") == nil or AudioEngine:start(false) ~= 0 then
  print("ERROR: the audio engine did not start")
  quit()
end
-- The list may be read only with the engine running.
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.LV2 and p.unique_id == uri then
    print("PLUGIN " .. p.name .. " " .. p.n_inputs:n_audio() .. " in " .. p.n_outputs:n_audio() .. " out")
    for preset in p:get_presets(false):iter() do
      print("PRESET " .. preset.uri .. " " .. preset.label)
    end
  end
end
print("OK: listed")
quit()
