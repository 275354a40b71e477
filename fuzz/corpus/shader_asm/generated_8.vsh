vs_2_0
dcl_position0 v0
dcl_normal0 v3
dcl_texcoord0 v5
dcl_position1 v14
dcl_normal1 v15
mul r3, v0, c[7].x
mad r3, v14, c[7].y, r3
mul r5, v3, c[7].x
mad r5, v15, c[7].y, r5
mov r3.w, v0.w
m4x4 oPos.xyzw, r3, c[0]
mov r11, c[4]
dp3 r6.x, c[5], r5
max r6.x, c[5].w, -r6.x
mad oD0, c[6], r6.x, r11
mov oT0.xy, v5
