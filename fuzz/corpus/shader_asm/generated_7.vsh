vs_2_0
dcl_position0 v0
m4x4 oPos.xyzw, v0, c[0]
mov oD0, c[4]
